/*
 * Stands in for the real screen pictures with flat images, one colour per screen, so that a test
 * can tell which screen is shown from a single pixel. The same table drives the drawing, the files
 * written to img/ and the recognition, so its colours must stay distinct.
 */
#include "support/ecras_teste.h"

#include <sys/stat.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace {

struct Ecra {
  const char* nome;
  cv::Vec3b cor;
};

const Ecra kEcras[] = {
    {"modo", {200, 180, 160}},   {"teclado", {230, 230, 230}}, {"cartao", {210, 240, 210}},
    {"valor", {240, 230, 200}},  {"criar", {200, 230, 240}},   {"qwerty", {245, 245, 245}},
    {"search", {235, 225, 245}},
};

}  // namespace

cv::Mat imagem_simples(const std::string& ecra) {
  for (const Ecra& e : kEcras) {
    if (ecra != e.nome) continue;
    const bool teclado = ecra == "qwerty";
    return cv::Mat(teclado ? 430 : 480, teclado ? 490 : 640, CV_8UC3,
                   cv::Scalar(e.cor[0], e.cor[1], e.cor[2]));
  }
  return cv::Mat();
}

void imagens_simples() {
  ::mkdir("img", 0755);
  for (const Ecra& e : kEcras) {
    std::vector<uchar> png;
    // Encoded in memory because OpenCV picks the format from the file extension, and .dll names
    // none. PNG is lossless, so the exact colour match in ecra_de still holds after loading.
    cv::imencode(".png", imagem_simples(e.nome), png);
    std::ofstream f(std::string("img/") + e.nome + ".dll", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
}

std::string ecra_de(const cv::Mat& img) {
  if (img.empty() || img.type() != CV_8UC3) return "?";
  const cv::Vec3b p = img.at<cv::Vec3b>(1, 1);
  for (const Ecra& e : kEcras) {
    if (p == e.cor) return e.nome;
  }
  return "?";
}
