// Reference for the start-up figure: the least a program can do to put the
// keypad on screen with HighGUI: one full-screen window named as the
// terminal's, the keypad picture read and shown, then waiting for keys.
//
//   ref_arranque        (in a folder holding img/teclado.dll)
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

int main() {
  const char* titulo = "Tolvenar";
  cv::namedWindow(titulo, cv::WINDOW_NORMAL | cv::WINDOW_GUI_NORMAL);
  cv::setWindowProperty(titulo, cv::WND_PROP_FULLSCREEN, cv::WINDOW_FULLSCREEN);
  const cv::Mat img = cv::imread("img/teclado.dll", cv::IMREAD_COLOR);
  cv::imshow(titulo, img);
  for (;;) cv::waitKey(0);
}
