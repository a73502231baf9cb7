// The printout picture: where the ink lands for justification, size,
// underline, cuts, drawer kicks and unknown bytes.
#include "recibo_png.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>

#include "printer/escpos.h"

namespace {

using std::string;
using namespace recibo_png;

// Pixels are in OpenCV's blue, green, red order. All three channels must be low, so the blue of a
// drawer note and the red of an unknown byte, each with one channel above 150, do not count as
// ink.
bool escuro(const cv::Vec3b& p) { return p[0] < 128 && p[1] < 128 && p[2] < 128; }
// Green may have any value here, while vermelho() also wants it low.
bool azul(const cv::Vec3b& p) { return p[0] > 150 && p[2] < 100; }
bool vermelho(const cv::Vec3b& p) { return p[2] > 150 && p[0] < 100 && p[1] < 100; }

// Bounding box of the dark (ink) pixels; empty when there are none.
cv::Rect tinta(const cv::Mat& m) {
  // The minima start past the image and the maxima before it, so the first dark pixel sets all
  // four; x1 still at -1 after the loops means that no ink was found.
  int x0 = m.cols, y0 = m.rows, x1 = -1, y1 = -1;
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.cols; ++x) {
      if (escuro(m.at<cv::Vec3b>(y, x))) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  }
  if (x1 < 0) return cv::Rect();
  // Both corners are inclusive, hence the + 1: ink from column 10 to column 12 is 3 wide.
  return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

int contar(const cv::Mat& m, bool (*f)(const cv::Vec3b&)) {
  int n = 0;
  for (int y = 0; y < m.rows; ++y) {
    // The predicate's bool adds as 0 or 1.
    for (int x = 0; x < m.cols; ++x) n += f(m.at<cv::Vec3b>(y, x));
  }
  return n;
}

// The longest run of dark pixels along row y, and the number of runs.
void corridas(const cv::Mat& m, int y, int* maior, int* quantas) {
  *maior = *quantas = 0;
  int atual = 0;
  for (int x = 0; x < m.cols; ++x) {
    if (escuro(m.at<cv::Vec3b>(y, x))) {
      // The old value is tested, so a run is counted at its first pixel and its length already
      // includes that pixel. Dark, dark, light, dark gives *maior 2 and *quantas 2.
      if (atual++ == 0) ++*quantas;
      *maior = std::max(*maior, atual);
    } else {
      atual = 0;
    }
  }
}

const string ESC = "\x1B", GS = "\x1D";

TEST(PrinterReciboPng, EmptyStreamIsBlankPaperOfTheRollWidth) {
  const cv::Mat m = desenhar("");
  EXPECT_EQ(m.type(), CV_8UC3);
  EXPECT_EQ(m.cols, kLarguraPapel);
  // With no line printed, just the two margins make up the height.
  EXPECT_EQ(m.rows, kMargemTopo + kMargemFundo);
  EXPECT_TRUE(tinta(m).empty());
}

TEST(PrinterReciboPng, LineFeedsAdvanceThePaper) {
  // Heights are compared as differences from this one-line picture, so the margins cancel out.
  const int base = desenhar("Cartao\n").rows;
  EXPECT_EQ(desenhar("Cartao\n" + escpos::bytes_enter(6)).rows - base, 6 * kEntrelinha);
  // A 3x3 line is taller than a normal one by two cell heights.
  EXPECT_EQ(desenhar(escpos::bytes_altura(2, 1) + "Cartao\n").rows - base, 2 * kCelulaAltura);
}

struct Justif {
  int modo;
  int esperado;  // where the ink should be: 0 left edge, 1 centre, 2 right edge
};

class PrinterReciboPngJustify : public ::testing::TestWithParam<Justif> {};

TEST_P(PrinterReciboPngJustify, InkSitsWhereTheJustificationSays) {
  const cv::Rect r = tinta(desenhar(escpos::bytes_justificar(GetParam().modo) + "ABCDEF\n"));
  ASSERT_FALSE(r.empty());
  // Six letters take six cells, but their ink may be narrower, which is why the positions below
  // are allowed 3 pixels.
  EXPECT_LE(r.width, 6 * kCelulaLargura);
  switch (GetParam().esperado) {
    case 0:
      EXPECT_NEAR(r.x, kMargem, 3);
      break;
    case 1:
      EXPECT_NEAR(r.x + r.width / 2, kLarguraPapel / 2, 3);
      break;
    case 2:
      EXPECT_NEAR(r.x + r.width, kMargem + kLarguraImpressao, 3);
      break;
  }
}

// Mode 7 is outside 0 to 2 and must end up at the left edge.
INSTANTIATE_TEST_SUITE_P(PrinterModos, PrinterReciboPngJustify,
                         ::testing::Values(Justif{0, 0}, Justif{1, 1}, Justif{2, 2}, Justif{7, 0}));

struct Tamanho {
  int tamanho;
  int largura, altura;  // factors
};

class PrinterReciboPngSize : public ::testing::TestWithParam<Tamanho> {};

TEST_P(PrinterReciboPngSize, InkGrowsByTheSizeFactors) {
  // The same text at normal size is the yardstick, so the ratios do not depend on the dimensions
  // of the font's letters.
  const cv::Rect normal = tinta(desenhar("HHHH\n"));
  const cv::Rect grande = tinta(desenhar(escpos::bytes_altura(GetParam().tamanho, 1) + "HHHH\n"));
  ASSERT_FALSE(normal.empty());
  ASSERT_FALSE(grande.empty());
  // A tolerance of 0.25 absorbs rounding and still tells neighbouring factors apart, such as 4
  // from 5.
  EXPECT_NEAR(double(grande.width) / normal.width, GetParam().largura, 0.25);
  EXPECT_NEAR(double(grande.height) / normal.height, GetParam().altura, 0.25);
}

// Step 1 doubles the height alone; steps 2, 3 and 4 scale both ways by 3, 4 and 5.
INSTANTIATE_TEST_SUITE_P(PrinterPassos, PrinterReciboPngSize,
                         ::testing::Values(Tamanho{1, 1, 2}, Tamanho{2, 3, 3}, Tamanho{3, 4, 4},
                                           Tamanho{4, 5, 5}));

TEST(PrinterReciboPng, WideTextWrapsAtThePrintingWidth) {
  const cv::Mat m = desenhar(string(60, 'H') + "\n");
  const cv::Rect r = tinta(m);
  // The height must match two lines ended by hand, which shows that the wrap adds one ordinary
  // row.
  EXPECT_EQ(m.rows, desenhar("H\nH\n").rows);  // 48 on the first row, 12 on the second
  EXPECT_LE(r.x + r.width, kMargem + kLarguraImpressao);
  EXPECT_GE(r.x, kMargem);
}

TEST(PrinterReciboPng, UnderlineIsABarUnderTheUnderlinedCells) {
  const cv::Mat com =
      desenhar(escpos::bytes_sublinhar(1, 1) + "ab cd" + escpos::bytes_sublinhar(0, 0) + "ef\n");
  const cv::Mat sem = desenhar("ab cdef\n");
  int maior_com = 0, maior_sem = 0, n = 0;
  // The row number of one picture also indexes the other, so both must be equally tall; each holds
  // a single line of normal size.
  for (int y = 0; y < com.rows; ++y) {
    int maior;
    corridas(com, y, &maior, &n);
    maior_com = std::max(maior_com, maior);
    corridas(sem, y, &maior, &n);
    maior_sem = std::max(maior_sem, maior);
  }
  // The bar runs under the five underlined cells, the blank included, and
  // stops before "ef".
  EXPECT_EQ(maior_com, 5 * kCelulaLargura);
  // Letter strokes alone stay under two cells, so the run of five cells found above can come from
  // nothing but the bar.
  EXPECT_LT(maior_sem, 2 * kCelulaLargura);
}

TEST(PrinterReciboPng, CutIsADashedLineAcrossThePaper) {
  const cv::Mat m = desenhar("a\n" + escpos::bytes_cut() + "b\n");
  int linhas_tracejadas = 0;
  for (int y = 0; y < m.rows; ++y) {
    int maior, quantas;
    corridas(m, y, &maior, &quantas);
    // Dashes show as many short runs in one pixel row: at least 30 runs rule out text, and a
    // longest run under 16 rules out a solid bar.
    if (quantas >= 30 && maior < 16) ++linhas_tracejadas;
  }
  EXPECT_GE(linhas_tracejadas, 1);
  int quantas_sem = 0;
  // The same text without the cut must stay below the 30 runs, or the threshold would prove
  // nothing.
  const cv::Mat s = desenhar("a\nb\n");
  for (int y = 0; y < s.rows; ++y) {
    int maior, quantas;
    corridas(s, y, &maior, &quantas);
    quantas_sem = std::max(quantas_sem, quantas);
  }
  EXPECT_LT(quantas_sem, 30);
}

TEST(PrinterReciboPng, DrawerKickIsABlueNoteAndPrintsNoInk) {
  const cv::Mat m = desenhar(escpos::bytes_gaveta());
  EXPECT_GT(contar(m, azul), 50);
  // The note is visible but fails escuro(), so the ink box stays empty.
  EXPECT_TRUE(tinta(m).empty());
  EXPECT_EQ(contar(desenhar("abc\n"), azul), 0);
}

TEST(PrinterReciboPng, UnknownBytesAreRed) {
  // The bell byte 0x07 is neither printable ASCII nor a command.
  EXPECT_GT(contar(desenhar("ab\x07\n"), vermelho), 50);
  EXPECT_EQ(contar(desenhar("ab\n"), vermelho), 0);
}

}  // namespace
