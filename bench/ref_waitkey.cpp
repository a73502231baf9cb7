// Reference for the idle CPU figures: a full-screen HighGUI window of the
// screens' size that only waits in waitKey(0).
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

int main() {
  const char* titulo = "Referencia";
  cv::namedWindow(titulo, cv::WINDOW_NORMAL | cv::WINDOW_GUI_NORMAL);
  cv::setWindowProperty(titulo, cv::WND_PROP_FULLSCREEN, cv::WINDOW_FULLSCREEN);
  cv::Mat img(480, 640, CV_8UC3, cv::Scalar(60, 40, 30));
  cv::imshow(titulo, img);
  for (;;) cv::waitKey(0);
}
