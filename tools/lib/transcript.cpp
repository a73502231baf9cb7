/*
 * Decodes printer bytes into events and prints those as a transcript. The decoder reads from one
 * position that moves past each byte or command it has dealt with; commands change the current
 * style, while text and undecodable bytes collect in an open line. Closing that line files it as
 * an event, which happens at a line feed and before a cut or a drawer kick is filed. Formatting
 * works from the events alone, since each line carries the style that held at its first byte and
 * each piece its finished text.
 */
#include "transcript.h"

#include <cstdio>

namespace transcript {

const char* name(Align a) {
  switch (a) {
    case Align::kCenter:
      return "centro";
    case Align::kRight:
      return "dir";
    case Align::kLeft:
      break;
  }
  return "esq";
}

namespace {

std::string hex(const std::string& bytes) {
  std::string s;
  // Room for the 6 characters of "<0x07>" and the terminator.
  char b[8];
  // The unsigned type keeps bytes from 0x80 up at two hex digits.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "<0x%02X>", c);
    s += b;
  }
  return s;
}

std::string size_text(const Style& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Parameter of ESC - and ESC a: 0, 1, 2 or the digits '0', '1', '2'; -1 otherwise.
int param_012(unsigned char n) {
  if (n <= 2) return n;
  // The digit characters are accepted beside the binary values, so '2' (0x32) and 2 both give 2.
  if (n >= '0' && n <= '2') return n - '0';
  return -1;
}

// The input is held by reference, so the string must live until run() returns; run() hands over
// the events and is meant to be called once.
class Decoder {
 public:
  explicit Decoder(const std::string& bytes) : b_(bytes) {}

  std::vector<Event> run() {
    while (p_ < b_.size()) step();
    // Without this, text after the last line feed would be lost.
    close_line(false);
    return std::move(events_);
  }

 private:
  void step() {
    const unsigned char c = b_[p_];
    if (c == 0x0A) {
      ++p_;
      // An empty line is opened just to be closed, so that each line feed gives one event.
      if (!line_open_) open_line();
      close_line(true);
    } else if (c >= 0x20 && c <= 0x7E) {
      ++p_;
      append(Piece::kText, std::string(1, static_cast<char>(c)));
    } else if (c == 0x1B) {
      esc();
    } else if (c == 0x1D) {
      gs();
    } else {
      ++p_;
      // Unknown bytes join the line as text like "<0x80>", and so also open a line when none is
      // open.
      append(Piece::kUnknown, hex(std::string(1, static_cast<char>(c))));
    }
  }

  // The byte k places after the current one, or -1 past the end.
  int peek(std::size_t k) const { return p_ + k < b_.size() ? static_cast<unsigned char>(b_[p_ + k]) : -1; }

  // A known command of `n` bytes that cannot be taken: shown byte by byte.
  void invalid(std::size_t n) {
    if (p_ + n > b_.size()) n = b_.size() - p_;
    // The bytes go into the text as hex and the style stays as it was, so a refused command has no
    // effect on what follows.
    append(Piece::kUnknown, hex(b_.substr(p_, n)));
    p_ += n;
  }

  void esc() {
    switch (peek(1)) {
      case 'i':
        p_ += 2;
        close_line(false);
        events_.emplace_back();
        events_.back().type = Event::kCut;
        return;
      case '-': {
        // Running out of bytes and a value outside the accepted ones both give -1, and so both end
        // in invalid().
        const int n = peek(2) < 0 ? -1 : param_012(static_cast<unsigned char>(peek(2)));
        if (n < 0) return invalid(3);
        p_ += 3;
        style_.underline = n;
        // The style is changed before the mark is added, so the mark carries the new style.
        mark("{sub" + std::to_string(n) + "}");
        return;
      }
      case 'a': {
        const int n = peek(2) < 0 ? -1 : param_012(static_cast<unsigned char>(peek(2)));
        if (n < 0) return invalid(3);
        p_ += 3;
        style_.align = n == 1 ? Align::kCenter : n == 2 ? Align::kRight : Align::kLeft;
        mark(std::string("{") + name(style_.align) + "}");
        return;
      }
      case 'p': {
        const int m = peek(2);
        if (peek(4) < 0 || !(m == 0 || m == 1 || m == '0' || m == '1')) return invalid(5);
        Event e;
        e.type = Event::kDrawer;
        e.pin = (m == 1 || m == '1') ? 5 : 2;
        // The times are sent in units of 2 ms: a byte of 40 means 80 ms, and 255 the longest, 510
        // ms.
        e.on_ms = peek(3) * 2;
        e.off_ms = peek(4) * 2;
        p_ += 5;
        // Text before the kick is filed first, as an unfed line; text after it opens a new line.
        close_line(false);
        events_.push_back(e);
        return;
      }
      default:
        invalid(1);
    }
  }

  void gs() {
    if (peek(1) != '!') return invalid(1);
    const int n = peek(2);
    // A nibble above 7 would mean a factor above 8, so 0x88 is refused while 0x77 gives 8x8.
    if (n < 0 || (n >> 4) > 7 || (n & 0x0F) > 7) return invalid(3);
    p_ += 3;
    style_.width = (n >> 4) + 1;
    style_.height = (n & 0x0F) + 1;
    mark("{" + size_text(style_) + "}");
  }

  void open_line() {
    // A fresh event is needed because close_line() has moved the previous one out.
    line_ = Event{};
    line_.style = style_;
    line_open_ = true;
  }

  // A command's mark: only in mid-line; at a line's start the new style
  // shows in the line's brackets.
  void mark(const std::string& text) {
    if (line_open_) line_.pieces.push_back(Piece{Piece::kMark, text, style_});
  }

  void append(Piece::Type type, const std::string& text) {
    if (!line_open_) open_line();
    auto& v = line_.pieces;
    // The style is compared as well as the type, so one piece never mixes two sets of modes.
    if (!v.empty() && v.back().type == type && v.back().style == style_) {
      v.back().text += text;
    } else {
      v.push_back(Piece{type, text, style_});
    }
  }

  void close_line(bool fed) {
    // Does nothing when no line is open, so two cuts in a row give two cut events and no empty
    // line.
    if (!line_open_) return;
    line_.fed = fed;
    events_.push_back(std::move(line_));
    line_open_ = false;
  }

  const std::string& b_;
  std::size_t p_ = 0;
  Style style_;
  Event line_;
  bool line_open_ = false;
  std::vector<Event> events_;
};

}  // namespace

std::vector<Event> decode(const std::string& bytes) { return Decoder(bytes).run(); }

std::string format(const std::vector<Event>& events) {
  std::string s;
  for (const Event& e : events) {
    switch (e.type) {
      case Event::kCut:
        s += "--- corte ---\n";
        break;
      case Event::kDrawer:
        s += "--- gaveta: pino " + std::to_string(e.pin) + ", " + std::to_string(e.on_ms) + " ms / " +
             std::to_string(e.off_ms) + " ms ---\n";
        break;
      case Event::kLine: {
        s += "[";
        s += name(e.style.align);
        s += " " + size_text(e.style);
        if (e.style.underline > 0) s += " sub" + std::to_string(e.style.underline);
        s += "]";
        // The space appears just before content: a fed line without pieces reads "[esq 1x1]" with
        // nothing behind it.
        if (!e.pieces.empty()) s += " ";
        for (const Piece& p : e.pieces) s += p.text;
        if (!e.fed) s += " <sem LF>";
        s += "\n";
        break;
      }
    }
  }
  return s;
}

std::string transcribe(const std::string& bytes) { return format(decode(bytes)); }

}  // namespace transcript
