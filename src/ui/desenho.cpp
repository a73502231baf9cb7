#include "ui/desenho.h"

#include <fcntl.h>
#include <sys/stat.h>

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
  const files::Calls& c = files::calls();
  destino.release();
  // A picture already decoded is copied while its file is the same one: the
  // screens load a picture at every change of screen, and decoding a PNG
  // costs far more than copying its pixels.
  struct stat st;
  const bool visto = c.stat(caminho, &st) == 0;
  ImagemLida id;
  if (visto) {
    id.dispositivo = st.st_dev;
    id.inode = st.st_ino;
    id.tamanho = st.st_size;
    id.modificado_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const auto it = imagens_lidas.find(caminho);
    if (it != imagens_lidas.end() && it->second.dispositivo == id.dispositivo && it->second.inode == id.inode &&
        it->second.tamanho == id.tamanho && it->second.modificado_ns == id.modificado_ns) {
      destino = it->second.img.clone();
      tk::mark_changed(destino);
      return true;
    }
  }
  // Read through the file seam like every other file, then decoded: the
  // same decoder imread uses, so the pixels are the same.
  std::string bytes;
  if (files::read_all(c, caminho, O_RDONLY, &bytes) && !bytes.empty()) {
    const cv::Mat dados(1, static_cast<int>(bytes.size()), CV_8UC1, bytes.data());
    destino = cv::imdecode(dados, cv::IMREAD_COLOR);
  }
  if (destino.empty()) {
    imagens_lidas.erase(caminho);
  } else if (visto) {
    id.img = destino.clone();
    imagens_lidas[caminho] = std::move(id);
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
