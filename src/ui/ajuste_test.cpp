// Texts in their fields: the box a text takes, the scale and the text a
// field shows (ajustar), drawing them (escrever_no_campo) and an overlay that
// gets smaller as its text grows (Sobreposicao).
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "funcoes.h"
#include "painter.h"
#include "support/field_pixels.h"
#include "support/fixture.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

const Fonte kGrande{1.0, 1};
const Fonte kPequena{0.7, 0};

bool cabe_em(const std::string& s, double escala, const Fonte& f, const CampoTexto& c) {
  return cabe(s, escala, f.espessura, c.x, c.y, c.area);
}

// The box of "999999999" at scale 1.0, stroke 1, baseline at (50, 260), as
// cv::getTextSize gives it: 181 wide, 22 above the baseline, 10 below. An
// area one pixel short on any side does not hold it.
TEST(Cabe, TheTextSizeBoxAgainstEveryEdge) {
  struct Caso {
    const char* nome;
    Retangulo area;
    int espessura;
    bool cabe;
  };
  const Caso casos[] = {
      {"exactly the box", {50, 231, 238, 270}, 1, true},
      {"thickness 0 draws as 1", {50, 231, 238, 270}, 0, true},
      {"left edge past the origin", {51, 231, 238, 270}, 1, false},
      {"right edge a pixel short", {50, 230, 238, 270}, 1, false},
      {"top edge a pixel low", {50, 231, 239, 270}, 1, false},
      {"bottom edge a pixel high", {50, 231, 238, 269}, 1, false},
      {"thicker stroke, wider box", {50, 231, 238, 270}, 2, false},
      {"room on every side", {0, 639, 0, 479}, 1, true},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(cabe("999999999", 1.0, c.espessura, 50, 260, c.area), c.cabe) << c.nome;
  }
}

TEST(EscalaMinima, AShareOfTheFontsOwnScale) {
  EXPECT_DOUBLE_EQ(escala_minima(kGrande), kFracaoMinima);
  EXPECT_DOUBLE_EQ(escala_minima(kPequena), 0.7 * kFracaoMinima);
  EXPECT_DOUBLE_EQ(escala_minima(Fonte{0.5, 0}), 0.5 * kFracaoMinima);
}

// What a table case expects of ajustar.
enum class Esperado {
  kComoEsta,       // the font's scale, the text unchanged
  kMaisPequeno,    // the text whole at the largest scale that fits, above the minimum
  kMinimoInteiro,  // the text whole at the minimum (it may not be cut)
  kCortado,        // at the minimum, the longest beginning that fits and "..."
  kNada,           // at the minimum, nothing: not even "..." fits
};

// The longest beginning of `s` that fits `c` at the minimum with "..."
// after it, found one character at a time, trailing spaces dropped; and
// whether a space was dropped.
std::string corte_de_referencia(const std::string& s, const Fonte& f, const CampoTexto& c,
                                bool* largou_espaco) {
  std::size_t n = 0;
  while (n < s.size() && cabe_em(s.substr(0, n + 1) + "...", escala_minima(f), f, c)) ++n;
  *largou_espaco = false;
  while (n > 0 && s[n - 1] == ' ') {
    --n;
    *largou_espaco = true;
  }
  return s.substr(0, n) + "...";
}

void verificar(const std::string& s, const Fonte& f, const CampoTexto& c, Corte corte, Esperado esperado) {
  const Ajuste a = ajustar(s, f, c, corte);
  const double minima = escala_minima(f);
  switch (esperado) {
    case Esperado::kComoEsta:
      EXPECT_EQ(a.escala, f.escala);
      EXPECT_EQ(a.texto, s);
      break;
    case Esperado::kMaisPequeno:
      EXPECT_EQ(a.texto, s);
      EXPECT_LT(a.escala, f.escala);
      EXPECT_GE(a.escala, minima);
      EXPECT_FALSE(cabe_em(s, f.escala, f, c)) << "fits as it is";
      EXPECT_TRUE(cabe_em(s, a.escala, f, c)) << "does not fit at " << a.escala;
      EXPECT_FALSE(cabe_em(s, a.escala + 1e-9, f, c)) << "a larger scale fits too";
      break;
    case Esperado::kMinimoInteiro:
      EXPECT_EQ(a.escala, minima);
      EXPECT_EQ(a.texto, s);
      EXPECT_FALSE(cabe_em(s, minima, f, c)) << "fits at the minimum";
      break;
    case Esperado::kCortado: {
      EXPECT_EQ(a.escala, minima);
      bool largou = false;
      EXPECT_EQ(a.texto, corte_de_referencia(s, f, c, &largou));
      EXPECT_TRUE(cabe_em(a.texto, minima, f, c)) << a.texto;
      EXPECT_FALSE(cabe_em(s, minima, f, c)) << "fits whole at the minimum";
      break;
    }
    case Esperado::kNada:
      EXPECT_EQ(a.escala, minima);
      EXPECT_EQ(a.texto, "");
      EXPECT_FALSE(cabe_em("...", minima, f, c));
      break;
  }
}

// A long customer name, as the register may hold one (169 characters).
std::string nome_comprido() {
  std::string s;
  while (s.size() < 169) s += "MARIA DA CONCEICAO FERNANDES DOS SANTOS ";
  return s.substr(0, 169);
}

TEST(Ajustar, Table) {
  const CampoTexto baixo = {"baixo", 10, 30, {0, 600, 14, 40}};
  const CampoTexto estreito = {"estreito", 10, 30, {10, 20, 0, 40}};
  struct Caso {
    const char* nome;
    std::string s;
    Fonte f;
    CampoTexto c;
    Corte corte;
    Esperado esperado;
  };
  const Caso casos[] = {
      {"short number", "12345", kGrande, kTecladoNumero, Corte::kNenhum, Esperado::kComoEsta},
      {"empty text", "", kGrande, kTecladoNumero, Corte::kNenhum, Esperado::kComoEsta},
      {"9-digit card on the keypad", "123456789", kGrande, kTecladoNumero, Corte::kNenhum,
       Esperado::kMaisPequeno},
      {"9-digit card on the amount screen", "999999999", kGrande, kValorCartao, Corte::kNenhum,
       Esperado::kMaisPequeno},
      {"small balance", "10.00", kGrande, kValorSaldo, Corte::kNenhum, Esperado::kComoEsta},
      {"large balance", "987654.32", kGrande, kValorSaldo, Corte::kNenhum, Esperado::kMaisPequeno},
      {"large balance after the clear key", "987654.32", kGrande, kValorSaldo2, Corte::kNenhum,
       Esperado::kMaisPequeno},
      {"number far too long is not cut", std::string(40, '9'), kGrande, kTecladoNumero, Corte::kNenhum,
       Esperado::kMinimoInteiro},
      {"short name", "JOAQUIM PAGY DA SILVA", kPequena, kValorNome, Corte::kReticencias, Esperado::kComoEsta},
      {"longer name made smaller, not cut", "MARIA DA CONCEICAO FERNANDES DOS SANTOS", kPequena, kValorNome,
       Corte::kReticencias, Esperado::kMaisPequeno},
      {"169-character name", nome_comprido(), kPequena, kValorNome, Corte::kReticencias, Esperado::kCortado},
      {"169 wide letters", std::string(169, 'W'), kPequena, kValorNome, Corte::kReticencias,
       Esperado::kCortado},
      {"169 typed characters", std::string(169, 'M'), kGrande, kQwertyTexto, Corte::kReticencias,
       Esperado::kCortado},
      {"long search text", nome_comprido(), kPequena, kProcuraTexto, Corte::kReticencias, Esperado::kCortado},
      {"too low a field: smaller to fit its height", "AB", kGrande, baixo, Corte::kNenhum,
       Esperado::kMaisPequeno},
      {"not even the dots fit", "ANA", kPequena, estreito, Corte::kReticencias, Esperado::kNada},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    verificar(c.s, c.f, c.c, c.corte, c.esperado);
  }
  // The low field's case is about its height: the text is narrow enough.
  EXPECT_TRUE(cabe("AB", 1.0, 1, baixo.x, baixo.y, {baixo.area.esq, baixo.area.dir, 0, 479}));
}

// The cut never leaves a space before the dots; across the names below,
// some cuts fall right after a space, so that is tried.
TEST(Ajustar, NoSpaceBeforeTheDots) {
  int largados = 0;
  for (std::size_t desvio = 0; desvio < 12; ++desvio) {
    const std::string s = std::string(desvio, 'I') + nome_comprido();
    const Ajuste a = ajustar(s, kPequena, kValorNome, Corte::kReticencias);
    bool largou = false;
    EXPECT_EQ(a.texto, corte_de_referencia(s, kPequena, kValorNome, &largou)) << desvio;
    EXPECT_NE(a.texto.substr(a.texto.size() - 4), " ...") << a.texto;
    largados += largou;
  }
  EXPECT_GT(largados, 0) << "no cut fell after a space: the names test nothing";
}

// A text that fits is drawn as escrever draws it, pixel for pixel; one that
// does not is drawn at the scale ajustar gives, inside its field.
TEST(EscreverNoCampo, FitsAsBeforeOtherwiseSmallerInsideTheField) {
  TempWorkdir wd;
  cv::Mat limpa;
  ASSERT_TRUE(carregar(limpa, kImgTeclado));
  const cv::Rect area = painter::plain_area(kTecladoNumero.area);

  cv::Mat visto = limpa.clone(), antes = limpa.clone();
  Ajuste a = escrever_no_campo(visto, "1234", kTecladoNumero, kGrande, kLaranja, Corte::kNenhum);
  escrever(antes, "1234", kTecladoNumero.x, kTecladoNumero.y, kGrande, kLaranja);
  EXPECT_EQ(a.escala, 1.0);
  EXPECT_TRUE(same_pixels(visto, antes));

  visto = limpa.clone();
  a = escrever_no_campo(visto, "987654321", kTecladoNumero, kGrande, kLaranja, Corte::kNenhum);
  EXPECT_EQ(a.texto, "987654321");
  EXPECT_LT(a.escala, 1.0);
  cv::Mat esperado = limpa.clone();
  escrever(esperado, "987654321", kTecladoNumero.x, kTecladoNumero.y, Fonte{a.escala, 1}, kLaranja);
  EXPECT_TRUE(same_pixels(visto, esperado));
  EXPECT_EQ(changed_outside(visto, limpa, {area}), 0);
  EXPECT_GT(changed_inside(visto, limpa, area), 0);
  // At the font's own scale the same number runs out of the field.
  cv::Mat grande = limpa.clone();
  escrever(grande, "987654321", kTecladoNumero.x, kTecladoNumero.y, kGrande, kLaranja);
  EXPECT_GT(changed_outside(grande, limpa, {area}), 0);
}

TEST(CorDoCampo, TheTopLeftCornerOrBlackOutside) {
  cv::Mat img(20, 30, CV_8UC3, cv::Scalar(1, 2, 3));
  img.at<cv::Vec3b>(5, 4) = cv::Vec3b(9, 8, 7);
  EXPECT_EQ(cor_do_campo(img, {4, 20, 5, 15}), cv::Vec3b(9, 8, 7));
  EXPECT_EQ(cor_do_campo(img, {5, 20, 5, 15}), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(cor_do_campo(img, {30, 40, 5, 15}), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(cor_do_campo(img, {-1, 20, 5, 15}), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(cor_do_campo(cv::Mat(), {0, 20, 0, 15}), cv::Vec3b(0, 0, 0));
}

TEST(LimparCampo, PaintsTheAreaWithItsEdgeLinesAndNothingElse) {
  cv::Mat img(20, 30, CV_8UC3, cv::Scalar(1, 2, 3));
  limpar_campo(img, {4, 10, 5, 8}, cv::Vec3b(9, 8, 7));
  EXPECT_EQ(changed_inside(img, cv::Mat(20, 30, CV_8UC3, cv::Scalar(1, 2, 3)), cv::Rect(4, 5, 7, 4)), 28);
  EXPECT_EQ(changed_outside(img, cv::Mat(20, 30, CV_8UC3, cv::Scalar(1, 2, 3)), {cv::Rect(4, 5, 7, 4)}), 0);
  // Clipped to the picture.
  limpar_campo(img, {25, 40, 15, 30}, cv::Vec3b(9, 8, 7));
  EXPECT_EQ(img.at<cv::Vec3b>(19, 29), cv::Vec3b(9, 8, 7));
}

// ---- Sobreposicao on the keypad's real picture ----

class SobreposicaoTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    carregar_frame(kImgTeclado);
    limpa_ = frame.clone();
  }
  void TearDown() override { reset_globals(); }

  // The keypad picture with `textos` drawn one over the other where the
  // number goes, each at scale `escala`.
  cv::Mat com(const std::vector<std::string>& textos, double escala) const {
    cv::Mat m = limpa_.clone();
    for (const std::string& s : textos) {
      escrever(m, s.c_str(), kTecladoNumero.x, kTecladoNumero.y, Fonte{escala, 1}, kLaranja);
    }
    return m;
  }

  TempWorkdir wd_;
  cv::Mat limpa_;
};

// The number grows a digit at a time, as typed. While it fits, each text
// is drawn over the last at the font's scale, as before; once it is made
// smaller, the field shows the whole number at its scale and nothing else,
// no bigger digit left under it.
TEST_F(SobreposicaoTeste, AGrowingNumberNeverLeavesBiggerInkBehind) {
  const cv::Rect area = painter::plain_area(kTecladoNumero.area);
  Sobreposicao numero;
  std::vector<std::string> iguais_a_1;  // the texts drawn at scale 1.0 so far
  int reduzidos = 0;
  std::string s;
  for (char d : std::string("123456789")) {
    s += d;
    SCOPED_TRACE(s);
    numero.desenhar(frame, s.c_str(), kTecladoNumero, kGrande, kLaranja, Corte::kNenhum);
    const Ajuste a = ajustar(s, kGrande, kTecladoNumero, Corte::kNenhum);
    EXPECT_EQ(a.texto, s);
    EXPECT_GE(a.escala, escala_minima(kGrande));
    if (a.escala == 1.0) {
      ASSERT_EQ(reduzidos, 0) << "a longer number fits again";
      iguais_a_1.push_back(s);
      EXPECT_TRUE(same_pixels(frame, com(iguais_a_1, 1.0)));
    } else {
      ++reduzidos;
      EXPECT_TRUE(same_pixels(frame, com({s}, a.escala)));
    }
    EXPECT_EQ(changed_outside(frame, limpa_, {area}), 0);
  }
  EXPECT_GT(reduzidos, 0) << "9 digits fit the keypad's box: nothing was made smaller";
  EXPECT_FALSE(iguais_a_1.empty());
}

// The same text again draws nothing; after a reload the text is drawn
// afresh on the new picture, whatever was drawn before.
TEST_F(SobreposicaoTeste, UnchangedTextIsNotDrawnAgainAReloadIsDrawnOn) {
  Sobreposicao numero;
  numero.desenhar(frame, "1234567", kTecladoNumero, kGrande, kLaranja, Corte::kNenhum);
  const double escala = ajustar("1234567", kGrande, kTecladoNumero, Corte::kNenhum).escala;
  ASSERT_LT(escala, 1.0);
  // A stroke drawn over the field stays: nothing repainted the field.
  cv::line(frame, {kTecladoNumero.area.esq + 2, kTecladoNumero.area.topo + 2},
           {kTecladoNumero.area.esq + 20, kTecladoNumero.area.topo + 2}, cv::Scalar(1, 2, 3));
  const cv::Mat rabiscada = frame.clone();
  numero.desenhar(frame, "1234567", kTecladoNumero, kGrande, kLaranja, Corte::kNenhum);
  EXPECT_TRUE(same_pixels(frame, rabiscada));

  carregar_frame(kImgTeclado);
  numero.desenhar(frame, "12345678", kTecladoNumero, kGrande, kLaranja, Corte::kNenhum);
  const double escala8 = ajustar("12345678", kGrande, kTecladoNumero, Corte::kNenhum).escala;
  EXPECT_TRUE(same_pixels(frame, com({"12345678"}, escala8)));
}

}  // namespace
