#include "support/field_pixels.h"

namespace {

// Counts the pixels that differ where `counted` says. Pictures of different
// sizes or types count every pixel and one more, so a test cannot pass on
// the wrong picture.
template <typename Where>
int changed(const cv::Mat& shown, const cv::Mat& fresh, Where counted) {
  if (shown.size() != fresh.size() || shown.type() != CV_8UC3 || fresh.type() != CV_8UC3) {
    return shown.rows * shown.cols + 1;
  }
  int n = 0;
  for (int y = 0; y < shown.rows; ++y) {
    for (int x = 0; x < shown.cols; ++x) {
      if (counted(cv::Point(x, y))) n += shown.at<cv::Vec3b>(y, x) != fresh.at<cv::Vec3b>(y, x);
    }
  }
  return n;
}

}  // namespace

int changed_outside(const cv::Mat& shown, const cv::Mat& fresh, const std::vector<cv::Rect>& areas) {
  return changed(shown, fresh, [&](cv::Point p) {
    for (const cv::Rect& a : areas) {
      if (a.contains(p)) return false;
    }
    return true;
  });
}

int changed_inside(const cv::Mat& shown, const cv::Mat& fresh, const cv::Rect& area) {
  return changed(shown, fresh, [&](cv::Point p) { return area.contains(p); });
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}
