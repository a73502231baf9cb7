#include "support/small_pictures.h"

#include <sys/stat.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "support/ecras_teste.h"

void small_pictures() {
  ::mkdir("img", 0755);
  for (const char* nome : {"modo", "teclado", "cartao", "valor", "criar", "qwerty", "search"}) {
    const cv::Mat grande = imagem_simples(nome);
    const cv::Mat pequena(12, 16, grande.type(), grande.at<cv::Vec3b>(1, 1));
    std::vector<uchar> png;
    cv::imencode(".png", pequena, png);
    std::ofstream f(std::string("img/") + nome + ".dll", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
}
