#include "recibo_png.h"

#include <algorithm>
#include <array>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "transcricao.h"

namespace recibo_png {

namespace {

using transcricao::Alinhamento;
using transcricao::Evento;
using transcricao::Pedaco;

const cv::Scalar kPreto(0, 0, 0);
const cv::Scalar kVermelho(0, 0, 220);
const cv::Scalar kAzul(200, 90, 0);

// Glyphs are drawn once at twice the cell size and scaled into each cell.
// The Hershey font is proportional; the printer's is fixed pitch, with most
// characters about as wide as the cell allows. So each glyph's ink is
// widened (or narrowed) towards a common width, narrow marks such as "i",
// "." or ":" staying narrow.
constexpr int kBaseL = 2 * kCelulaLargura;
constexpr int kBaseA = 2 * kCelulaAltura;
constexpr double kEscalaBase = 1.4;
constexpr int kEspessuraBase = 3;
constexpr int kLinhaBase = 37;        // base line inside the base glyph box
constexpr int kTintaMaxima = 20;      // widest ink in the base box (10 of 12 px)
constexpr double kAlargamento = 0.9;  // natural ink width -> base ink width

const cv::Mat& glifo(unsigned char c) {
  static std::array<cv::Mat, 128> cache;
  if (c >= cache.size()) c = '?';
  cv::Mat& g = cache[c];
  if (!g.empty()) return g;
  g = cv::Mat(kBaseA, kBaseL, CV_8UC1, cv::Scalar(255));
  cv::Mat larga(kBaseA, 4 * kBaseL, CV_8UC1, cv::Scalar(255));
  const std::string s(1, static_cast<char>(c));
  cv::putText(larga, s, cv::Point(kBaseL, kLinhaBase), cv::FONT_HERSHEY_SIMPLEX, kEscalaBase, cv::Scalar(0),
              kEspessuraBase, cv::LINE_AA);
  // The columns that hold ink.
  cv::Mat tinta;
  cv::reduce(larga, tinta, 0, cv::REDUCE_MIN);
  int x0 = -1, x1 = -1;
  for (int x = 0; x < tinta.cols; ++x) {
    if (tinta.at<uchar>(0, x) < 250) {
      if (x0 < 0) x0 = x;
      x1 = x;
    }
  }
  if (x0 < 0) return g;  // a blank
  const int natural = x1 - x0 + 1;
  const int alvo = std::max(1, std::min(kTintaMaxima, static_cast<int>(natural * kAlargamento + 0.5)));
  cv::Mat ajustada;
  cv::resize(larga.colRange(x0, x1 + 1), ajustada, cv::Size(alvo, kBaseA), 0, 0, cv::INTER_AREA);
  ajustada.copyTo(g.colRange((kBaseL - alvo) / 2, (kBaseL - alvo) / 2 + alvo));
  return g;
}

// Lays `cor` over `papel` through the darkness of `g` (255 white, 0 ink).
void tingir(cv::Mat& papel, const cv::Mat& g, cv::Point em, const cv::Scalar& cor) {
  for (int y = 0; y < g.rows; ++y) {
    const int py = em.y + y;
    if (py < 0 || py >= papel.rows) continue;
    for (int x = 0; x < g.cols; ++x) {
      const int px = em.x + x;
      if (px < 0 || px >= papel.cols) continue;
      const double a = (255 - g.at<uchar>(y, x)) / 255.0;
      if (a <= 0) continue;
      cv::Vec3b& p = papel.at<cv::Vec3b>(py, px);
      for (int k = 0; k < 3; ++k) p[k] = cv::saturate_cast<uchar>(p[k] * (1 - a) + cor[k] * a);
    }
  }
}

struct Celula {
  char c;
  int largura, altura;  // px
  int sublinhado;
  bool desconhecido;
};

struct Fila {
  std::vector<Celula> celulas;
  int largura = 0;
  int altura = 0;  // tallest cell
};

// The printed rows of one line: its cells, wrapped at the printing width.
std::vector<Fila> filas(const Evento& e) {
  std::vector<Fila> v(1);
  for (const Pedaco& p : e.pedacos) {
    if (p.tipo == Pedaco::kMarca) continue;
    for (char c : p.texto) {
      Celula cel{c, kCelulaLargura * p.estilo.largura, kCelulaAltura * p.estilo.altura, p.estilo.sublinhado,
                 p.tipo == Pedaco::kDesconhecido};
      if (v.back().largura + cel.largura > kLarguraImpressao && !v.back().celulas.empty()) v.emplace_back();
      Fila& f = v.back();
      f.celulas.push_back(cel);
      f.largura += cel.largura;
      f.altura = std::max(f.altura, cel.altura);
    }
  }
  return v;
}

int avanco(const Fila& f) { return std::max(kEntrelinha, f.altura + 6); }

constexpr int kCorteAltura = 24;
constexpr int kGavetaAltura = 24;

int altura_do_evento(const Evento& e) {
  switch (e.tipo) {
    case Evento::kCorte:
      return kCorteAltura;
    case Evento::kGaveta:
      return kGavetaAltura;
    case Evento::kLinha:
      break;
  }
  if (e.pedacos.empty()) return kEntrelinha;
  int h = 0;
  for (const Fila& f : filas(e)) h += avanco(f);
  return h;
}

void desenhar_linha(cv::Mat& papel, const Evento& e, int y) {
  for (const Fila& f : filas(e)) {
    int x = kMargem;
    if (e.estilo.alinhamento == Alinhamento::kCentro) x += (kLarguraImpressao - f.largura) / 2;
    if (e.estilo.alinhamento == Alinhamento::kDireita) x += kLarguraImpressao - f.largura;
    const int fundo = y + f.altura;  // the row's base line: cells stand on it
    for (const Celula& c : f.celulas) {
      const int topo = fundo - c.altura;
      if (c.c != ' ') {
        cv::Mat g;
        const int interp = c.largura < kBaseL ? cv::INTER_AREA : cv::INTER_LINEAR;
        cv::resize(glifo(static_cast<unsigned char>(c.c)), g, cv::Size(c.largura, c.altura), 0, 0, interp);
        tingir(papel, g, cv::Point(x, topo), c.desconhecido ? kVermelho : kPreto);
      }
      if (c.sublinhado > 0) {
        cv::rectangle(papel, cv::Rect(x, fundo - c.sublinhado, c.largura, c.sublinhado), kPreto, cv::FILLED);
      }
      x += c.largura;
    }
    y += avanco(f);
  }
}

void desenhar_corte(cv::Mat& papel, int y) {
  const int meio = y + kCorteAltura / 2;
  for (int x = 0; x < papel.cols; x += 16) {
    cv::line(papel, cv::Point(x, meio), cv::Point(std::min(x + 9, papel.cols - 1), meio), kPreto, 2);
  }
}

void desenhar_gaveta(cv::Mat& papel, const Evento& e, int y) {
  const std::string s = "[gaveta aberta: pino " + std::to_string(e.pino) + ", " +
                        std::to_string(e.ligado_ms) + " ms / " + std::to_string(e.desligado_ms) + " ms]";
  int base = 0;
  const cv::Size t = cv::getTextSize(s, cv::FONT_HERSHEY_SIMPLEX, 0.45, 1, &base);
  cv::putText(papel, s, cv::Point((papel.cols - t.width) / 2, y + (kGavetaAltura + t.height) / 2),
              cv::FONT_HERSHEY_SIMPLEX, 0.45, kAzul, 1, cv::LINE_AA);
}

}  // namespace

cv::Mat desenhar(const std::string& bytes) {
  const std::vector<Evento> eventos = transcricao::descodificar(bytes);
  int altura = kMargemTopo + kMargemFundo;
  for (const Evento& e : eventos) altura += altura_do_evento(e);

  cv::Mat papel(altura, kLarguraPapel, CV_8UC3, cv::Scalar(255, 255, 255));
  // The paper's edge, faint, so that the roll shows on a white page.
  cv::rectangle(papel, cv::Rect(0, 0, papel.cols, papel.rows), cv::Scalar(200, 200, 200), 1);
  int y = kMargemTopo;
  for (const Evento& e : eventos) {
    switch (e.tipo) {
      case Evento::kLinha:
        desenhar_linha(papel, e, y);
        break;
      case Evento::kCorte:
        desenhar_corte(papel, y);
        break;
      case Evento::kGaveta:
        desenhar_gaveta(papel, e, y);
        break;
    }
    y += altura_do_evento(e);
  }
  return papel;
}

}  // namespace recibo_png
