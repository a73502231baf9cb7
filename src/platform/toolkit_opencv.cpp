// OpenCV's HighGUI as the window toolkit of the real program.
#include <opencv2/highgui.hpp>

#include "platform/toolkit.h"

namespace tk {

class OpenCvBackend : public Backend {
 public:
  void named_window(const char* title, int flag) override {
    // Debian's HighGUI draws with Qt: without WINDOW_GUI_NORMAL a normal
    // window gets a toolbar and a right-click menu, and an auto-size window a
    // toolbar and status bar that cut the picture off.
    const int base = flag == kAutoSize ? cv::WINDOW_AUTOSIZE : cv::WINDOW_NORMAL;
    cv::namedWindow(title, base | cv::WINDOW_GUI_NORMAL);
  }
  void destroy_window(const char* title) override { cv::destroyWindow(title); }
  void set_mouse_callback(const char* title, Callback cb) override {
    cv::setMouseCallback(title, cb, nullptr);
  }
  void show(const char* title, const cv::Mat& img) override { cv::imshow(title, img); }
  void set_fullscreen(const char* title) override {
    cv::setWindowProperty(title, cv::WND_PROP_FULLSCREEN, cv::WINDOW_FULLSCREEN);
  }
  // waitKeyEx: the full key code, so keys that type nothing (Shift, arrows)
  // can be told from characters; waitKey would fold Shift (0xFFE1) to 0xE1.
  int wait_key(int delay_ms) override { return cv::waitKeyEx(delay_ms); }
};

Backend* opencv_backend() {
  static OpenCvBackend backend;
  return &backend;
}

}  // namespace tk
