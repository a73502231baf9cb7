#include "ui/desenho.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "ui/retangulos.h"

void iniciar_fonte(Fonte* f, double escala, int espessura) {
  f->escala = escala;
  f->espessura = espessura;
}

namespace {

// A screen picture as decoded, and the identity of the file it came from:
// while the file is the same, loading it again is a copy, not a decode.
struct ImagemLida {
  std::uint64_t dispositivo = 0, inode = 0;
  std::int64_t tamanho = 0, modificado_ns = 0;
  cv::Mat img;
};

// The pictures decoded so far, by path.
std::map<std::string, ImagemLida> imagens_lidas;

}  // namespace

void esquecer_imagens_lidas() { imagens_lidas.clear(); }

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
    if (it != imagens_lidas.end() && it->second.dispositivo == id.dispositivo &&
        it->second.inode == id.inode && it->second.tamanho == id.tamanho &&
        it->second.modificado_ns == id.modificado_ns) {
      destino = it->second.img.clone();
      tk::mark_changed(destino);
      return true;
    }
  }
  // Read through the file seam like every other file, then decoded: the
  // same decoder imread uses, so the pixels are the same.
  std::string bytes;
  if (files::read_all(c, caminho, O_RDONLY, &bytes).ok() && !bytes.empty()) {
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

// ---- Letters beyond ASCII ----
//
// The screens' font (Hershey simplex) has the ASCII characters alone. A
// text with other characters is drawn as its base letters (platform/charset.h)
// in that same font, in one call as an ASCII text is, and then each accent
// is drawn over (or, the cedilla, under) its letter with strokes of the
// font's own thickness and anti-aliasing: the same look and size as every
// other text, and the same width as the unaccented name. A character with
// no base letter (a control character, an undefined byte, a letter of
// another alphabet) is drawn as one replacement mark: a question mark in a
// box.

// One character as drawn: where its letters start in the drawn text, how
// many there are, and what goes on them.
struct Letra {
  std::size_t inicio, tamanho;
  charset::Mark marca;
  bool substituto;  // the replacement mark
  bool minuscula;   // its letters are small letters (the accent sits lower)
};

// The drawn letters of `s` and, when `letras` is given, each character's
// place among them.
std::string desenhar_como(std::string_view s, std::vector<Letra>* letras) {
  std::string r;
  for (char32_t c : charset::decode(s)) {
    const std::size_t inicio = r.size();
    charset::Base b{"", charset::Mark::kNone};
    if (c < 0x80) {
      // As the font draws it (a control character as "?", as always).
      r.push_back(static_cast<char>(c));
    } else {
      b = charset::printable(c) ? charset::base(c) : b;
      r += *b.letters != '\0' ? b.letters : "?";
    }
    if (letras != nullptr && c >= 0x80) {
      const bool substituto = *b.letters == '\0';
      const char primeira = r[inicio];
      letras->push_back(Letra{inicio, r.size() - inicio, substituto ? charset::Mark::kNone : b.mark,
                              substituto, primeira >= 'a' && primeira <= 'z'});
    }
  }
  return r;
}

// What cv::getTextSize measures for `s`: the text itself when it is ASCII,
// else the letters drawn for it (the accents add no width).
std::string letras_desenhadas(const std::string& s) {
  return charset::is_ascii(s) ? s : desenhar_como(s, nullptr);
}

int largura(const std::string& s, int face, double escala, int esp) {
  int base = 0;
  return cv::getTextSize(s, face, escala, esp, &base).width;
}

// Draws the accent `m` over the letters between x0 and x1 whose top is at
// y `topo`; the cedilla hangs from the baseline `y`. Sizes follow the
// font's scale: a capital is about 22 * escala pixels high.
void acento(cv::Mat& img, charset::Mark m, double x0, double x1, int topo, int y, double escala, int esp,
            const cv::Scalar& cor) {
  constexpr int kFraccao = 4;  // points in 1/16 pixel: strokes land between pixels as the font's do
  const double u = escala;     // one unit of the font's 22-unit capital
  const double cx = (x0 + x1) / 2;
  const double meia = std::max(2.0, 3.5 * u);
  const double alto = std::max(3.0, 5.0 * u);
  const double base = topo - std::max(2.0, 3.0 * u);  // the accent's lower edge
  const auto p = [](double px, double py) {
    return cv::Point(cvRound(px * (1 << kFraccao)), cvRound(py * (1 << kFraccao)));
  };
  const auto traco = [&](std::vector<cv::Point> pts) {
    cv::polylines(img, pts, false, cor, esp, cv::LINE_AA, kFraccao);
  };
  switch (m) {
    case charset::Mark::kAcute:
      traco({p(cx - meia / 2, base), p(cx + meia / 2, base - alto)});
      break;
    case charset::Mark::kGrave:
      traco({p(cx + meia / 2, base), p(cx - meia / 2, base - alto)});
      break;
    case charset::Mark::kCircumflex:
      traco({p(cx - meia, base), p(cx, base - alto), p(cx + meia, base)});
      break;
    case charset::Mark::kCaron:
      traco({p(cx - meia, base - alto), p(cx, base), p(cx + meia, base - alto)});
      break;
    case charset::Mark::kTilde:
      traco({p(cx - meia, base - alto * 0.2), p(cx - meia / 2, base - alto * 0.8),
             p(cx + meia / 2, base - alto * 0.2), p(cx + meia, base - alto * 0.8)});
      break;
    case charset::Mark::kDiaeresis: {
      const int r = std::max(1, cvRound(1.2 * u));
      for (double dx : {-meia * 0.7, meia * 0.7}) {
        cv::circle(img, p(cx + dx, base - alto / 2), r << kFraccao, cor, cv::FILLED, cv::LINE_AA, kFraccao);
      }
      break;
    }
    case charset::Mark::kRing:
      cv::circle(img, p(cx, base - alto / 2), cvRound(alto / 2 * (1 << kFraccao)), cor, esp, cv::LINE_AA,
                 kFraccao);
      break;
    case charset::Mark::kCedilla: {
      const double g = std::max(2.0, 2.5 * u);
      traco({p(cx, y), p(cx, y + g), p(cx + meia * 0.7, y + g + alto * 0.35),
             p(cx - meia * 0.6, y + g + alto * 0.8)});
      break;
    }
    case charset::Mark::kStroke:
      traco({p(x0 + 1, y - 1), p(x1 - 1, topo + 1)});
      break;
    case charset::Mark::kNone:
      break;
  }
}

// Draws `s` (not ASCII) in Hershey face `face` as the section above says,
// baseline origin at `o`.
void escrever_com_acentos(cv::Mat& img, std::string_view s, cv::Point o, int face, double escala, int esp,
                          const cv::Scalar& cor) {
  std::vector<Letra> letras;
  const std::string desenho = desenhar_como(s, &letras);
  cv::putText(img, desenho, o, face, escala, cor, esp, cv::LINE_AA);
  int b = 0;
  const int capital = cv::getTextSize("H", face, escala, esp, &b).height;
  const int pequena = cv::getTextSize("x", face, escala, esp, &b).height;
  for (const Letra& l : letras) {
    if (l.marca == charset::Mark::kNone && !l.substituto) continue;
    // The letters' span: from the end of what precedes them to the end of
    // what includes them (getTextSize adds the same stroke to both).
    const double x0 = o.x + largura(desenho.substr(0, l.inicio), face, escala, esp) - esp;
    const double x1 = o.x + largura(desenho.substr(0, l.inicio + l.tamanho), face, escala, esp) - esp;
    if (l.substituto) {
      cv::rectangle(img, cv::Point(cvRound(x0), o.y - capital - std::max(1, cvRound(2 * escala))),
                    cv::Point(cvRound(x1), o.y + std::max(1, cvRound(2 * escala))), cor, 1, cv::LINE_AA);
      continue;
    }
    // A small i keeps its dot: its accent goes above it, at a capital's top.
    const char primeira = desenho[l.inicio];
    const bool alta = !l.minuscula || primeira == 'i';
    acento(img, l.marca, x0, x1, o.y - (alta ? capital : pequena), o.y, escala, esp, cor);
  }
}

// Halvings of the interval of scales: 40 leave it under a million millionth
// wide, far below what changes a pixel.
constexpr int kPassosEscala = 40;

}  // namespace

double escala_minima(const Fonte& f) { return f.escala * kFracaoMinima; }

bool cabe(const std::string& s, double escala, int espessura, int x, int y, const Retangulo& area) {
  const int esp = espessura_desenhada(espessura);
  int base = 0;
  const cv::Size t = cv::getTextSize(letras_desenhadas(s), cv::FONT_HERSHEY_SIMPLEX, escala, esp, &base);
  return x >= area.esq && x + t.width <= area.dir && y - t.height >= area.topo && y + base <= area.fundo;
}

Ajuste ajustar(const std::string& original, const Fonte& f, const CampoTexto& c, Corte corte) {
  // A text with letters beyond ASCII is fitted as UTF-8, so that it is cut
  // between characters and its beginning reads as the whole did.
  const bool ascii = charset::is_ascii(original);
  const std::string s = ascii ? original : charset::to_utf8(original);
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
  // beginning is never narrower, so again one edge to find. Counted in
  // characters: bytes for ASCII, else the UTF-8 text's characters.
  if (!cabe_a(kTresPontos, minima)) return {minima, ""};
  const std::u32string caracteres = ascii ? std::u32string() : charset::decode(s);
  const auto inicio = [&](std::size_t n) {
    return ascii ? s.substr(0, n) : charset::utf8(std::u32string_view(caracteres).substr(0, n));
  };
  std::size_t cabem = 0, nao_cabem = ascii ? s.size() : caracteres.size();
  while (nao_cabem - cabem > 1) {
    const std::size_t meio = (cabem + nao_cabem) / 2;
    if (cabe_a(inicio(meio) + kTresPontos, minima)) {
      cabem = meio;
    } else {
      nao_cabem = meio;
    }
  }
  // "ANA ..." reads as a word cut off; "ANA..." as the name going on.
  while (cabem > 0 && (ascii ? s[cabem - 1] : static_cast<char32_t>(caracteres[cabem - 1])) == ' ') --cabem;
  return {minima, inicio(cabem) + kTresPontos};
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
  if (charset::is_ascii(s)) {
    cv::putText(img, s, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, f.escala, cor, esp, cv::LINE_AA);
  } else {
    escrever_com_acentos(img, s, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, f.escala, esp, cor);
  }
  tk::mark_changed(img);
}

void escrever_hershey(cv::Mat& img, const std::string& s, cv::Point o, int face, double escala, int esp,
                      const cv::Scalar& cor) {
  if (charset::is_ascii(s)) {
    cv::putText(img, s, o, face, escala, cor, esp, cv::LINE_AA);
  } else {
    escrever_com_acentos(img, s, o, face, escala, esp, cor);
  }
}

cv::Size medir_hershey(const std::string& s, int face, double escala, int esp, int* base) {
  return cv::getTextSize(letras_desenhadas(s), face, escala, esp, base);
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
