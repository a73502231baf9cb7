#include "ui/desenho.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

#include "platform/files.h"
#include "platform/toolkit.h"
#include "ui/retangulos.h"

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

namespace {

// A thickness of 0 draws the thinnest stroke, as 1 does.
int espessura_desenhada(int espessura) { return espessura < 1 ? 1 : espessura; }

// What ends a name cut short.
constexpr const char* kTresPontos = "...";

// Halvings of the interval of scales: 40 leave it under a million millionth
// wide, far below what changes a pixel.
constexpr int kPassosEscala = 40;

}  // namespace

double escala_minima(const Fonte& f) { return f.escala * kFracaoMinima; }

bool cabe(const std::string& s, double escala, int espessura, int x, int y, const Retangulo& area) {
  const int esp = espessura_desenhada(espessura);
  int base = 0;
  const cv::Size t = cv::getTextSize(s, cv::FONT_HERSHEY_SIMPLEX, escala, esp, &base);
  return x >= area.esq && x + t.width <= area.dir && y - t.height >= area.topo && y + base <= area.fundo;
}

Ajuste ajustar(const std::string& s, const Fonte& f, const CampoTexto& c, Corte corte) {
  auto cabe_a = [&](const std::string& t, double escala) {
    return cabe(t, escala, f.espessura, c.x, c.y, c.area);
  };
  if (cabe_a(s, f.escala)) return {f.escala, s};
  const double minima = escala_minima(f);
  if (cabe_a(s, minima)) {
    // The box grows with the scale, so the scales that fit are one interval
    // from the minimum up: halve [fits, does not fit] down to its edge.
    double cabe_em = minima, nao_cabe = f.escala;
    for (int k = 0; k < kPassosEscala; ++k) {
      const double meio = (cabe_em + nao_cabe) / 2;
      if (cabe_a(s, meio)) {
        cabe_em = meio;
      } else {
        nao_cabe = meio;
      }
    }
    return {cabe_em, s};
  }
  if (corte == Corte::kNenhum) return {minima, s};
  // The longest beginning that fits with the dots after it; a longer
  // beginning is never narrower, so again one edge to find.
  if (!cabe_a(kTresPontos, minima)) return {minima, ""};
  std::size_t cabem = 0, nao_cabem = s.size();
  while (nao_cabem - cabem > 1) {
    const std::size_t meio = (cabem + nao_cabem) / 2;
    if (cabe_a(s.substr(0, meio) + kTresPontos, minima)) {
      cabem = meio;
    } else {
      nao_cabem = meio;
    }
  }
  // "ANA ..." reads as a word cut off; "ANA..." as the name going on.
  while (cabem > 0 && s[cabem - 1] == ' ') --cabem;
  return {minima, s.substr(0, cabem) + kTresPontos};
}

Ajuste escrever_no_campo(cv::Mat& img, const char* s, const CampoTexto& c, const Fonte& f,
                         const cv::Scalar& cor, Corte corte) {
  Ajuste a = ajustar(s, f, c, corte);
  Fonte desenhada = f;
  desenhada.escala = a.escala;
  escrever(img, a.texto.c_str(), c.x, c.y, desenhada, cor);
  return a;
}

cv::Vec3b cor_do_campo(const cv::Mat& img, const Retangulo& area) {
  if (img.type() != CV_8UC3 || area.esq < 0 || area.topo < 0 || area.esq >= img.cols ||
      area.topo >= img.rows) {
    return cv::Vec3b(0, 0, 0);
  }
  return img.at<cv::Vec3b>(area.topo, area.esq);
}

void limpar_campo(cv::Mat& img, const Retangulo& area, const cv::Vec3b& cor) {
  if (img.empty()) return;
  const cv::Rect lisa = cv::Rect(area.esq, area.topo, area.dir - area.esq + 1, area.fundo - area.topo + 1) &
                        cv::Rect(0, 0, img.cols, img.rows);
  cv::rectangle(img, lisa, cv::Scalar(cor[0], cor[1], cor[2]), cv::FILLED);
  tk::mark_changed(img);
}

void escrever(cv::Mat& img, const char* s, int x, int y, const Fonte& f, const cv::Scalar& cor) {
  if (img.empty()) return;
  const int esp = espessura_desenhada(f.espessura);
  cv::putText(img, s, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, f.escala, cor, esp, cv::LINE_AA);
  tk::mark_changed(img);
}

void linha(cv::Mat& img, cv::Point a, cv::Point b, const cv::Scalar& cor) {
  if (img.empty()) return;
  cv::line(img, a, b, cor, 1, cv::LINE_8);
  tk::mark_changed(img);
}

void fundo_substituto(cv::Mat& img, const Botao& fechar) {
  img = cv::Mat(kAlturaEcra, kLarguraEcra, CV_8UC3, cv::Scalar(255, 255, 255));
  const Retangulo& r = fechar.r;
  cv::rectangle(img, cv::Point(r.esq + 1, r.topo + 1), cv::Point(r.dir, r.fundo), kPreto, 1, cv::LINE_8);
  escrever(img, fechar.rotulo, r.esq + 8, (r.topo + r.fundo) / 2 + 6, font_mini2, kPreto);
}
