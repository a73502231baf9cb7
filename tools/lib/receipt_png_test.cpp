// The printout picture: where the ink lands for justification, size,
// underline, cuts, drawer kicks and unknown bytes.
#include "receipt_png.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>

#include "printer/escpos.h"

namespace {

using std::string;
using namespace receipt_png;

// Every channel must be under half brightness, so the renderer's blue (200, 90, 0) and red (0, 0,
// 220) do not count as ink, and neither does the faint grey paper edge at 200.
bool dark(const cv::Vec3b& p) { return p[0] < 128 && p[1] < 128 && p[2] < 128; }
// Channels are in BGR order, so p[0] is blue and p[2] is red; white paper fails on the red limit.
bool blue(const cv::Vec3b& p) { return p[0] > 150 && p[2] < 100; }
bool red(const cv::Vec3b& p) { return p[2] > 150 && p[0] < 100 && p[1] < 100; }

// Bounding box of the dark (ink) pixels; empty when there are none.
cv::Rect ink(const cv::Mat& m) {
  int x0 = m.cols, y0 = m.rows, x1 = -1, y1 = -1;
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.cols; ++x) {
      if (dark(m.at<cv::Vec3b>(y, x))) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  }
  // x1 is still -1 only when no pixel was dark; the empty rectangle lets callers test for that
  // with empty().
  if (x1 < 0) return cv::Rect();
  return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

int count_pixels(const cv::Mat& m, bool (*f)(const cv::Vec3b&)) {
  int n = 0;
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.cols; ++x) n += f(m.at<cv::Vec3b>(y, x));
  }
  return n;
}

// The longest run of dark pixels along row y, and the number of runs.
void runs(const cv::Mat& m, int y, int* longest, int* how_many) {
  *longest = *how_many = 0;
  int current = 0;
  for (int x = 0; x < m.cols; ++x) {
    if (dark(m.at<cv::Vec3b>(y, x))) {
      // A run is counted on its first pixel, while `current` is still 0, so a run touching the
      // right edge is counted too.
      if (current++ == 0) ++*how_many;
      *longest = std::max(*longest, current);
    } else {
      current = 0;
    }
  }
}

const string ESC = "\x1B", GS = "\x1D";

TEST(PrinterReceiptPng, EmptyStreamIsBlankPaperOfTheRollWidth) {
  const cv::Mat m = render("");
  EXPECT_EQ(m.type(), CV_8UC3);
  EXPECT_EQ(m.cols, kPaperWidth);
  EXPECT_EQ(m.rows, kTopMargin + kBottomMargin);
  EXPECT_TRUE(ink(m).empty());
}

TEST(PrinterReceiptPng, LineFeedsAdvanceThePaper) {
  const int base = render("Cartao\n").rows;
  EXPECT_EQ(render("Cartao\n" + escpos::bytes_enter(6)).rows - base, 6 * kLineAdvance);
  // A 3x3 line is taller than a normal one by two cell heights.
  EXPECT_EQ(render(escpos::bytes_altura(2, 1) + "Cartao\n").rows - base, 2 * kCellHeight);
}

struct JustifyCase {
  int mode;
  // Kept apart from `mode` because several modes can share a position: mode 7 is expected at the
  // left, like mode 0.
  int expected;  // where the ink should be: 0 left edge, 1 centre, 2 right edge
};

class PrinterReceiptPngJustify : public ::testing::TestWithParam<JustifyCase> {};

TEST_P(PrinterReceiptPngJustify, InkSitsWhereTheJustificationSays) {
  // The command goes before the text because a line takes the justification in force at its first
  // byte.
  const cv::Rect r = ink(render(escpos::bytes_justificar(GetParam().mode) + "ABCDEF\n"));
  ASSERT_FALSE(r.empty());
  EXPECT_LE(r.width, 6 * kCellWidth);
  switch (GetParam().expected) {
    case 0:
      // The tolerance covers the blank columns beside a glyph, whose ink takes at most about 10 of
      // the cell's 12 px.
      EXPECT_NEAR(r.x, kMargin, 3);
      break;
    case 1:
      // Both margins are 32 px, so the middle of the printing area, 32 + 576 / 2 = 320, is also
      // the middle of the paper.
      EXPECT_NEAR(r.x + r.width / 2, kPaperWidth / 2, 3);
      break;
    case 2:
      EXPECT_NEAR(r.x + r.width, kMargin + kPrintWidth, 3);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(PrinterModes, PrinterReceiptPngJustify,
                         ::testing::Values(JustifyCase{0, 0}, JustifyCase{1, 1}, JustifyCase{2, 2},
                                           JustifyCase{7, 0}));

struct SizeCase {
  int size;
  int width, height;  // factors
};

class PrinterReceiptPngSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PrinterReceiptPngSize, InkGrowsByTheSizeFactors) {
  const cv::Rect normal = ink(render("HHHH\n"));
  const cv::Rect big = ink(render(escpos::bytes_altura(GetParam().size, 1) + "HHHH\n"));
  ASSERT_FALSE(normal.empty());
  ASSERT_FALSE(big.empty());
  // A ratio of ink boxes works because the gaps between and beside the letters grow with the
  // cells; 0.25 absorbs the rounding of soft glyph edges.
  EXPECT_NEAR(double(big.width) / normal.width, GetParam().width, 0.25);
  EXPECT_NEAR(double(big.height) / normal.height, GetParam().height, 0.25);
}

INSTANTIATE_TEST_SUITE_P(PrinterSteps, PrinterReceiptPngSize,
                         ::testing::Values(SizeCase{1, 1, 2}, SizeCase{2, 3, 3}, SizeCase{3, 4, 4},
                                           SizeCase{4, 5, 5}));

TEST(PrinterReceiptPng, WideTextWrapsAtThePrintingWidth) {
  // 48 cells of 12 px fill the 576 px exactly and still fit; the 49th starts a new row.
  const cv::Mat m = render(string(60, 'H') + "\n");
  const cv::Rect r = ink(m);
  EXPECT_EQ(m.rows, render("H\nH\n").rows);  // 48 on the first row, 12 on the second
  EXPECT_LE(r.x + r.width, kMargin + kPrintWidth);
  EXPECT_GE(r.x, kMargin);
}

TEST(PrinterReceiptPng, UnderlineIsABarUnderTheUnderlinedCells) {
  const cv::Mat underlined =
      render(escpos::bytes_sublinhar(1, 1) + "ab cd" + escpos::bytes_sublinhar(0, 0) + "ef\n");
  const cv::Mat plain = render("ab cdef\n");
  int longest_underlined = 0, longest_plain = 0, n = 0;
  // Both pictures hold one line of normal height, so they have the same number of rows and one y
  // serves both.
  for (int y = 0; y < underlined.rows; ++y) {
    int longest;
    runs(underlined, y, &longest, &n);
    longest_underlined = std::max(longest_underlined, longest);
    runs(plain, y, &longest, &n);
    longest_plain = std::max(longest_plain, longest);
  }
  // The bar runs under the five underlined cells, the blank included, and
  // stops before "ef".
  EXPECT_EQ(longest_underlined, 5 * kCellWidth);
  // Without the bar, dark runs come from single glyphs, which leave gaps between cells.
  EXPECT_LT(longest_plain, 2 * kCellWidth);
}

TEST(PrinterReceiptPng, CutIsADashedLineAcrossThePaper) {
  const cv::Mat m = render("a\n" + escpos::bytes_cut() + "b\n");
  int dashed_rows = 0;
  for (int y = 0; y < m.rows; ++y) {
    int longest, how_many;
    runs(m, y, &longest, &how_many);
    // Dashes start every 16 px, so 640 px of paper holds 40 of them; a run of 16 or more would
    // mean that they had merged.
    if (how_many >= 30 && longest < 16) ++dashed_rows;
  }
  EXPECT_GE(dashed_rows, 1);
  int most_runs_uncut = 0;
  const cv::Mat s = render("a\nb\n");
  for (int y = 0; y < s.rows; ++y) {
    int longest, how_many;
    runs(s, y, &longest, &how_many);
    most_runs_uncut = std::max(most_runs_uncut, how_many);
  }
  // Shows that text alone cannot reach the count of 30 used above to recognise a cut.
  EXPECT_LT(most_runs_uncut, 30);
}

TEST(PrinterReceiptPng, DrawerKickIsABlueNoteAndPrintsNoInk) {
  const cv::Mat m = render(escpos::bytes_gaveta());
  EXPECT_GT(count_pixels(m, blue), 50);
  EXPECT_TRUE(ink(m).empty());
  // Black text blends into greys with equal channels, which can't be both above 150 in blue and
  // below 100 in red.
  EXPECT_EQ(count_pixels(render("abc\n"), blue), 0);
}

TEST(PrinterReceiptPng, UnknownBytesAreRed) {
  // The byte is drawn as a red tag in the style of "<0x0D>", so one byte yields several glyphs of
  // red pixels.
  EXPECT_GT(count_pixels(render("ab\x07\n"), red), 50);
  EXPECT_EQ(count_pixels(render("ab\n"), red), 0);
}

}  // namespace
