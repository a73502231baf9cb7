#include "receipt_png.h"

#include <algorithm>
#include <array>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "transcript.h"

namespace receipt_png {

namespace {

using transcript::Align;
using transcript::Event;
using transcript::Piece;

const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kRed(0, 0, 220);
const cv::Scalar kBlue(200, 90, 0);

// Glyphs are drawn once at twice the cell size and scaled into each cell.
// The Hershey font is proportional; the printer's is fixed pitch, with most
// characters about as wide as the cell allows. So each glyph's ink is
// widened (or narrowed) towards a common width, narrow marks such as "i",
// "." or ":" staying narrow.
constexpr int kBaseW = 2 * kCellWidth;
constexpr int kBaseH = 2 * kCellHeight;
constexpr double kBaseScale = 1.4;
constexpr int kBaseThickness = 3;
constexpr int kBaseLine = 37;      // base line inside the base glyph box
constexpr int kMaxInk = 20;        // widest ink in the base box (10 of 12 px)
constexpr double kWidening = 0.9;  // natural ink width -> base ink width

const cv::Mat& glyph(unsigned char c) {
  static std::array<cv::Mat, 128> cache;
  if (c >= cache.size()) c = '?';
  cv::Mat& g = cache[c];
  if (!g.empty()) return g;
  g = cv::Mat(kBaseH, kBaseW, CV_8UC1, cv::Scalar(255));
  cv::Mat wide(kBaseH, 4 * kBaseW, CV_8UC1, cv::Scalar(255));
  const std::string s(1, static_cast<char>(c));
  cv::putText(wide, s, cv::Point(kBaseW, kBaseLine), cv::FONT_HERSHEY_SIMPLEX, kBaseScale, cv::Scalar(0),
              kBaseThickness, cv::LINE_AA);
  // The columns that hold ink.
  cv::Mat ink;
  cv::reduce(wide, ink, 0, cv::REDUCE_MIN);
  int x0 = -1, x1 = -1;
  for (int x = 0; x < ink.cols; ++x) {
    if (ink.at<uchar>(0, x) < 250) {
      if (x0 < 0) x0 = x;
      x1 = x;
    }
  }
  if (x0 < 0) return g;  // a blank
  const int natural = x1 - x0 + 1;
  const int target = std::max(1, std::min(kMaxInk, static_cast<int>(natural * kWidening + 0.5)));
  cv::Mat fitted;
  cv::resize(wide.colRange(x0, x1 + 1), fitted, cv::Size(target, kBaseH), 0, 0, cv::INTER_AREA);
  fitted.copyTo(g.colRange((kBaseW - target) / 2, (kBaseW - target) / 2 + target));
  return g;
}

// Lays `colour` over `paper` through the darkness of `g` (255 white, 0 ink).
void tint(cv::Mat& paper, const cv::Mat& g, cv::Point at, const cv::Scalar& colour) {
  for (int y = 0; y < g.rows; ++y) {
    const int py = at.y + y;
    if (py < 0 || py >= paper.rows) continue;
    for (int x = 0; x < g.cols; ++x) {
      const int px = at.x + x;
      if (px < 0 || px >= paper.cols) continue;
      const double a = (255 - g.at<uchar>(y, x)) / 255.0;
      if (a <= 0) continue;
      cv::Vec3b& p = paper.at<cv::Vec3b>(py, px);
      for (int k = 0; k < 3; ++k) p[k] = cv::saturate_cast<uchar>(p[k] * (1 - a) + colour[k] * a);
    }
  }
}

struct Cell {
  char c;
  int width, height;  // px
  int underline;
  bool unknown;
};

struct Row {
  std::vector<Cell> cells;
  int width = 0;
  int height = 0;  // tallest cell
};

// The printed rows of one line: its cells, wrapped at the printing width.
std::vector<Row> rows(const Event& e) {
  std::vector<Row> v(1);
  for (const Piece& p : e.pieces) {
    if (p.type == Piece::kMark) continue;
    for (char c : p.text) {
      Cell cell{c, kCellWidth * p.style.width, kCellHeight * p.style.height, p.style.underline,
                p.type == Piece::kUnknown};
      if (v.back().width + cell.width > kPrintWidth && !v.back().cells.empty()) v.emplace_back();
      Row& r = v.back();
      r.cells.push_back(cell);
      r.width += cell.width;
      r.height = std::max(r.height, cell.height);
    }
  }
  return v;
}

int advance(const Row& r) { return std::max(kLineAdvance, r.height + 6); }

constexpr int kCutHeight = 24;
constexpr int kDrawerHeight = 24;

int event_height(const Event& e) {
  switch (e.type) {
    case Event::kCut:
      return kCutHeight;
    case Event::kDrawer:
      return kDrawerHeight;
    case Event::kLine:
      break;
  }
  if (e.pieces.empty()) return kLineAdvance;
  int h = 0;
  for (const Row& r : rows(e)) h += advance(r);
  return h;
}

void render_line(cv::Mat& paper, const Event& e, int y) {
  for (const Row& r : rows(e)) {
    int x = kMargin;
    if (e.style.align == Align::kCenter) x += (kPrintWidth - r.width) / 2;
    if (e.style.align == Align::kRight) x += kPrintWidth - r.width;
    const int base = y + r.height;  // the row's base line: cells stand on it
    for (const Cell& c : r.cells) {
      const int top = base - c.height;
      if (c.c != ' ') {
        cv::Mat g;
        const int interp = c.width < kBaseW ? cv::INTER_AREA : cv::INTER_LINEAR;
        cv::resize(glyph(static_cast<unsigned char>(c.c)), g, cv::Size(c.width, c.height), 0, 0, interp);
        tint(paper, g, cv::Point(x, top), c.unknown ? kRed : kBlack);
      }
      if (c.underline > 0) {
        cv::rectangle(paper, cv::Rect(x, base - c.underline, c.width, c.underline), kBlack, cv::FILLED);
      }
      x += c.width;
    }
    y += advance(r);
  }
}

void render_cut(cv::Mat& paper, int y) {
  const int mid = y + kCutHeight / 2;
  for (int x = 0; x < paper.cols; x += 16) {
    cv::line(paper, cv::Point(x, mid), cv::Point(std::min(x + 9, paper.cols - 1), mid), kBlack, 2);
  }
}

void render_drawer(cv::Mat& paper, const Event& e, int y) {
  const std::string s = "[gaveta aberta: pino " + std::to_string(e.pin) + ", " + std::to_string(e.on_ms) +
                        " ms / " + std::to_string(e.off_ms) + " ms]";
  int base = 0;
  const cv::Size t = cv::getTextSize(s, cv::FONT_HERSHEY_SIMPLEX, 0.45, 1, &base);
  cv::putText(paper, s, cv::Point((paper.cols - t.width) / 2, y + (kDrawerHeight + t.height) / 2),
              cv::FONT_HERSHEY_SIMPLEX, 0.45, kBlue, 1, cv::LINE_AA);
}

}  // namespace

cv::Mat render(const std::string& bytes) {
  const std::vector<Event> events = transcript::decode(bytes);
  int height = kTopMargin + kBottomMargin;
  for (const Event& e : events) height += event_height(e);

  cv::Mat paper(height, kPaperWidth, CV_8UC3, cv::Scalar(255, 255, 255));
  // The paper's edge, faint, so that the roll shows on a white page.
  cv::rectangle(paper, cv::Rect(0, 0, paper.cols, paper.rows), cv::Scalar(200, 200, 200), 1);
  int y = kTopMargin;
  for (const Event& e : events) {
    switch (e.type) {
      case Event::kLine:
        render_line(paper, e, y);
        break;
      case Event::kCut:
        render_cut(paper, y);
        break;
      case Event::kDrawer:
        render_drawer(paper, e, y);
        break;
    }
    y += event_height(e);
  }
  return paper;
}

}  // namespace receipt_png
