#include "ui/desenho.h"

#include <fcntl.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

#include "platform/files.h"
#include "platform/toolkit.h"

void iniciar_fonte(Fonte* f, double escala, int espessura) {
  f->escala = escala;
  f->espessura = espessura;
}

bool carregar(cv::Mat& destino, const char* caminho) {
  // Read through the file seam like every other file, then decoded: the
  // same decoder imread uses, so the pixels are the same.
  std::string bytes;
  destino.release();
  if (files::read_all(files::calls(), caminho, O_RDONLY, &bytes) && !bytes.empty()) {
    const cv::Mat dados(1, static_cast<int>(bytes.size()), CV_8UC1, bytes.data());
    destino = cv::imdecode(dados, cv::IMREAD_COLOR);
  }
  tk::mark_changed(destino);
  return !destino.empty();
}

void escrever(cv::Mat& img, const char* s, int x, int y, const Fonte& f, const cv::Scalar& cor) {
  if (img.empty()) return;
  // A thickness of 0 draws the thinnest stroke, as 1 does.
  const int esp = f.espessura < 1 ? 1 : f.espessura;
  cv::putText(img, s, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, f.escala, cor, esp, cv::LINE_AA);
  tk::mark_changed(img);
}

void linha(cv::Mat& img, cv::Point a, cv::Point b, const cv::Scalar& cor) {
  if (img.empty()) return;
  cv::line(img, a, b, cor, 1, cv::LINE_8);
  tk::mark_changed(img);
}
