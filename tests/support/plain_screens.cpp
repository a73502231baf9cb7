/*
 * Keeps one table of screen names and colours and uses it both ways: to paint and write the
 * pictures, and to name a screen from one pixel. PNG is lossless, so the colours read back
 * exactly.
 */
#include "support/plain_screens.h"

#include <sys/stat.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace {

struct Screen {
  const char* name;
  cv::Vec3b colour;
};

// Colours must stay distinct, since screen_of returns the first match.
const Screen kScreens[] = {
    {"modo", {200, 180, 160}},   {"teclado", {230, 230, 230}},   {"cartao", {210, 240, 210}},
    {"valor", {240, 230, 200}},  {"criar", {200, 230, 240}},     {"qwerty", {245, 245, 245}},
    {"search", {235, 225, 245}}, {"historico", {225, 245, 235}},
};

}  // namespace

cv::Mat plain_picture(const std::string& screen) {
  for (const Screen& e : kScreens) {
    if (screen != e.name) continue;
    const bool keyboard = screen == "qwerty";
    // Rows come first: 480 by 640 is a picture 640 wide.
    return cv::Mat(keyboard ? 430 : 480, keyboard ? 490 : 640, CV_8UC3,
                   cv::Scalar(e.colour[0], e.colour[1], e.colour[2]));
  }
  return cv::Mat();
}

void write_plain_pictures() {
  ::mkdir("img", 0755);
  for (const Screen& e : kScreens) {
    std::vector<uchar> png;
    cv::imencode(".png", plain_picture(e.name), png);
    // The format comes from imencode's ".png", whatever the file's extension.
    std::ofstream f(std::string("img/") + e.name + ".dll", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
}

std::string screen_of(const cv::Mat& img) {
  if (img.empty() || img.type() != CV_8UC3) return "?";
  const cv::Vec3b p = img.at<cv::Vec3b>(1, 1);
  for (const Screen& e : kScreens) {
    if (p == e.colour) return e.name;
  }
  return "?";
}
