// A readable transcript of the bytes sent to the receipt printer, for tests
// and tools: it decodes the ESC/POS subset this terminal sends and shows
// everything else byte by byte.
//
// Transcript format (one transcript line per item, each ending in "\n"):
//
//   [centro 3x3] Cartao n: 42       a printed line: justification, size as
//   [centro 3x3]                    width x height, then " " and its text;
//   [esq 1x1 sub1] Nome             a fed line without text has no text;
//   --- corte ---                   " sub1"/" sub2" while underline is on
//   --- gaveta: pino 2, 80 ms / 96 ms ---
//
// - Justification is "esq", "centro" or "dir". The style in brackets is the
//   one in force at the line's first byte (its LF for a line without text).
// - A command that arrives after text on the same line is shown where it
//   came, in braces: "{centro}", "{1x2}", "{sub1}", "{sub0}"; from there on
//   it applies.
// - Bytes that are neither printable ASCII (0x20-0x7E) nor part of a known
//   command appear in the text as "<0xNN>" (upper-case hex), e.g. "<0x0D>"
//   for a carriage return. An ESC or GS that starts no known command is
//   shown alone ("<0x1B>") and decoding goes on with the next byte. A known
//   command with a parameter out of range, or cut short by the end of the
//   bytes, is shown whole, byte by byte ("<0x1B><0x2D><0x05>").
// - Text not yet ended by a line feed when a cut, a drawer kick or the end
//   of the bytes comes is shown as a line ending in " <sem LF>".
// - Known commands: LF; ESC i (cut); ESC - n (underline 0/1/2 or 48/49/50);
//   ESC a n (justification, same values); GS ! n (size, each nibble 0-7);
//   ESC p m t1 t2 (drawer kick, m 0/48 pin 2, 1/49 pin 5, times x 2 ms).
// Text is never escaped, so a text that itself reads "<0x07>" or "{1x2}"
// looks the same as the decoded item.
#pragma once

#include <string>
#include <vector>

namespace transcript {

enum class Align { kLeft, kCenter, kRight };

// "esq", "centro", "dir".
const char* name(Align a);

// The printer's modes: the printer keeps each until it is changed.
struct Style {
  Align align = Align::kLeft;
  int width = 1;      // character width factor, 1-8
  int height = 1;     // character height factor, 1-8
  int underline = 0;  // underline thickness in dots, 0 off
  bool operator==(const Style& o) const {
    return align == o.align && width == o.width && height == o.height && underline == o.underline;
  }
  bool operator!=(const Style& o) const { return !(*this == o); }
};

// A piece of a printed line.
struct Piece {
  enum Type {
    kText,     // printable characters, printed in `style`
    kUnknown,  // bytes the printer would not print as text: "<0x07>..."
    kMark,     // a command in mid-line: "{1x2}" (prints nothing)
  };
  Type type = kText;
  std::string text;
  Style style;  // the modes in force for this piece
};

struct Event {
  enum Type { kLine, kCut, kDrawer };
  Type type = kLine;
  // kLine:
  Style style;                // in force at the line's first byte
  std::vector<Piece> pieces;  // empty for a fed line without text
  bool fed = true;            // false: not ended by a line feed
  // kDrawer:
  int pin = 2;
  int on_ms = 0;
  int off_ms = 0;
};

// Decodes a captured byte stream.
std::vector<Event> decode(const std::string& bytes);

// The transcript of decoded items, in the format above.
std::string format(const std::vector<Event>& events);

// format(decode(bytes)).
std::string transcribe(const std::string& bytes);

}  // namespace transcript
