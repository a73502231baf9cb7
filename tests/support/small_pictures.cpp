/*
 * Shrinks each plain screen picture to one flat colour and saves it under the name the screens
 * load.
 */
#include "support/small_pictures.h"

#include <sys/stat.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "support/plain_screens.h"

void small_pictures() {
  ::mkdir("img", 0755);
  for (const char* name : {"modo", "teclado", "cartao", "valor", "criar", "qwerty", "search", "historico"}) {
    const cv::Mat full = plain_picture(name);
    // The pixel at row 1, column 1 gives the colour of the whole picture.
    const cv::Mat small(12, 16, full.type(), full.at<cv::Vec3b>(1, 1));
    std::vector<uchar> png;
    // Encoded in memory because OpenCV's imwrite picks the format from the file extension, and
    // .dll names none.
    cv::imencode(".png", small, png);
    std::ofstream f(std::string("img/") + name + ".dll", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
}
