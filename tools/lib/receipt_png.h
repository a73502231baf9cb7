// A picture of what the receipt printer would print from a byte stream: an
// 80 mm roll at 203 dots per inch, one image pixel per printer dot. Pure:
// bytes in, image out; tools/receipt_png writes it to a PNG file.
//
// The bytes are decoded as transcript.h describes. The picture:
// - white paper 640 px wide (80 mm) with a faint grey edge, printing area
//   576 px (72 mm) from x = 32;
// - fixed-pitch characters in 12 x 24 px cells (the printer's font A, 48
//   characters a line), drawn with the Hershey simplex font; the size
//   command widens and heightens the cells (3x3: 36 x 72 px); characters of
//   different heights on one line stand on the same base line;
// - a line is placed left, centred or right by the justification in force
//   at its first byte; a line wider than 576 px wraps, like the printer;
// - underline: a bar of 1 or 2 px under every underlined cell;
// - a line feed without text advances 30 px; a text line advances its
//   tallest cell plus 6 px (at least 30 px);
// - a cut: a dashed line across the whole paper;
// - a drawer kick prints nothing: it is noted in blue between the lines;
// - bytes the printer would not print as text ("<0x0D>") are drawn in red.
#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace receipt_png {

constexpr int kPaperWidth = 640;
constexpr int kMargin = 32;
constexpr int kPrintWidth = 576;
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 24;
constexpr int kLineAdvance = 30;   // advance of a line feed without text
constexpr int kTopMargin = 24;     // paper above the first line
constexpr int kBottomMargin = 24;  // paper below the last line

// The picture (CV_8UC3, BGR, white paper) of `bytes`.
cv::Mat render(const std::string& bytes);

}  // namespace receipt_png
