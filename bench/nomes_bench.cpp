// How long the amount screen takes to draw after OK with the longest name a
// record holds, accented, against the same name without its accents (the
// reference, measured in the same run, by turns): the picture loaded, the
// balance, the card number and the name drawn, as the look-up and the
// amount entry draw them. Median of 100 each.
//
//   nomes_bench [img folder] [--png folder]   (default: the source's img)
//
// Built with OpenCV's FreeType module (libopencv-contrib-dev), it also
// times the accented name drawn by FreeType with DejaVu Sans at the same
// capital height, the other way of drawing accents that was tried, and
// with --png writes the three names as drawn (accents over the screens'
// font, FreeType, no accents) to compare their look.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>
#ifdef TOLVENAR_FREETYPE
#include <opencv2/freetype.hpp>
#endif

#include "funcoes.h"
#include "platform/charset.h"
#include "ui/desenho.h"
#include "ui/retangulos.h"

namespace {

using Relogio = std::chrono::steady_clock;

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The longest name a record holds (169 characters), as a shop's register in
// Windows-1252 holds it, and the same letters without accents.
std::string nome_longo(bool acentos) {
  const std::string a =
      acentos ? "JO\xC3O CONCEI\xC7\xC3O ANT\xD3NIO ESPA\xD1\xC1 " : "JOAO CONCEICAO ANTONIO ESPANA ";
  std::string s;
  while (s.size() < 169) s += a;
  return s.substr(0, 169);
}

void ecra_valor(const char* img, const std::string& nome) {
  carregar(frame, img);
  escrever_no_campo(frame, "123.45", kValorSaldo, font, kLaranja, Corte::kNenhum);
  escrever_no_campo(frame, "123456789", kValorCartao, font, kLaranja, Corte::kNenhum);
  escrever_no_campo(frame, nome.c_str(), kValorNome, font_mini, kPreto, Corte::kReticencias);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pasta = TOLVENAR_SOURCE_DIR "/img", png;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--png" && k + 1 < argc) {
      png = argv[++k];
    } else {
      pasta = a;
    }
  }
  const std::string valor = pasta + "/valor.dll";
  const std::string com = nome_longo(true), sem = nome_longo(false);
  constexpr int kVezes = 100;
  std::vector<double> t_com, t_sem, t_ft;
  ecra_valor(valor.c_str(), sem);  // the picture decoded once, as the terminal keeps it
#ifdef TOLVENAR_FREETYPE
  cv::Ptr<cv::freetype::FreeType2> ft = cv::freetype::createFreeType2();
  ft->loadFontData("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
  // The capital height of the screens' small font (0.7): about 15 pixels.
  int b = 0;
  const int capital = cv::getTextSize("H", cv::FONT_HERSHEY_SIMPLEX, 0.7, 1, &b).height;
  const int altura_ft = static_cast<int>(capital / 0.73 + 0.5);  // DejaVu's capitals are 0.73 of its size
  const std::string com_utf8 = charset::to_utf8(com);
#endif
  for (int k = 0; k < kVezes; ++k) {
    auto t0 = Relogio::now();
    ecra_valor(valor.c_str(), com);
    t_com.push_back(std::chrono::duration<double, std::milli>(Relogio::now() - t0).count());
    t0 = Relogio::now();
    ecra_valor(valor.c_str(), sem);
    t_sem.push_back(std::chrono::duration<double, std::milli>(Relogio::now() - t0).count());
#ifdef TOLVENAR_FREETYPE
    t0 = Relogio::now();
    carregar(frame, valor.c_str());
    escrever_no_campo(frame, "123.45", kValorSaldo, font, kLaranja, Corte::kNenhum);
    escrever_no_campo(frame, "123456789", kValorCartao, font, kLaranja, Corte::kNenhum);
    // Fitted as the screens fit: the same text length the field takes.
    const Ajuste a = ajustar(com_utf8, font_mini, kValorNome, Corte::kReticencias);
    ft->putText(frame, a.texto, cv::Point(kValorNome.x, kValorNome.y),
                static_cast<int>(altura_ft * a.escala / font_mini.escala), kPreto, -1, cv::LINE_AA, true);
    t_ft.push_back(std::chrono::duration<double, std::milli>(Relogio::now() - t0).count());
#endif
  }
  const double mc = mediana(t_com), ms = mediana(t_sem);
  std::printf("amount screen after OK, longest name (169 characters), median of %d, by turns\n", kVezes);
  std::printf("%-44s %8.3f ms\n", "accented, accents over the screens' font", mc);
  std::printf("%-44s %8.3f ms   (reference)\n", "same name without accents", ms);
  std::printf("%-44s %8.2f\n", "ratio", mc / ms);
#ifdef TOLVENAR_FREETYPE
  const double mf = mediana(t_ft);
  std::printf("%-44s %8.3f ms   ratio %.2f\n", "accented, FreeType DejaVu Sans", mf, mf / ms);
#endif
  if (!png.empty()) {
    const cv::Rect campo(kValorNome.area.esq, kValorNome.area.topo - 4, 400, 40);
    ecra_valor(valor.c_str(), "JO\xC3O CONCEI\xC7\xC3O, Ant\xF3nio Espa\xF1\xE1 \x81");
    cv::Mat a = frame(campo).clone();
    ecra_valor(valor.c_str(), "JOAO CONCEICAO, Antonio Espana ?");
    cv::Mat s = frame(campo).clone();
    std::vector<cv::Mat> v = {a, s};
#ifdef TOLVENAR_FREETYPE
    carregar(frame, valor.c_str());
    ft->putText(frame, charset::to_utf8("JO\xC3O CONCEI\xC7\xC3O, Ant\xF3nio Espa\xF1\xE1 \x81"),
                cv::Point(kValorNome.x, kValorNome.y), altura_ft, kPreto, -1, cv::LINE_AA, true);
    v.push_back(frame(campo).clone());
#endif
    cv::Mat todas;
    cv::vconcat(v, todas);
    cv::resize(todas, todas, cv::Size(), 3, 3, cv::INTER_NEAREST);
    cv::imwrite(png + "/nomes.png", todas);
    std::printf("written %s/nomes.png (accents over the font; no accents%s)\n", png.c_str(),
                v.size() > 2 ? "; FreeType" : "");
  }
  return 0;
}
