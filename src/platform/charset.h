// Text as the shop's files hold it: the bytes of a customer's name, read by
// one rule everywhere (screens, receipts, search, the database tool).
//
// The rule: bytes that are valid UTF-8 are UTF-8; any other bytes are
// Windows-1252, one character per byte. Windows-1252 is read as the web
// reads it: the five bytes the code page leaves undefined (81 8D 8F 90 9D)
// become the control characters of the same number, so every byte string
// has a reading and the reading encodes back to the same bytes.
//
// Pure functions: no I/O, no state.
#pragma once

#include <string>
#include <string_view>

namespace charset {

// How a register writes its names' bytes.
enum class Encoding {
  kUtf8,
  kWindows1252,
};

// Whether every byte is below 0x80.
bool is_ascii(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). The empty text is.
bool valid_utf8(std::string_view bytes);

// The characters `bytes` stands for, by the rule above.
std::u32string decode(std::string_view bytes);

// The UTF-8 bytes of `chars` (a surrogate or a value above U+10FFFF is
// written as U+FFFD).
std::string utf8(std::u32string_view chars);

// utf8(decode(bytes)): a name as valid UTF-8, whatever it was written in.
std::string to_utf8(std::string_view bytes);

// The Windows-1252 byte of `c` (the five undefined bytes for their control
// characters), or -1 when the code page has none.
int windows1252_byte(char32_t c);

// `chars` in `e` into *out. False, with *out unchanged, when a character
// has no Windows-1252 byte.
bool encode(std::u32string_view chars, Encoding e, std::string* out);

// Whether `c` is a character that prints: not a control character (C0, DEL,
// C1), not a surrogate, not a noncharacter, not the replacement character.
bool printable(char32_t c);

// The accent a Latin letter carries over (or, the cedilla, under) its base
// letter.
enum class Mark {
  kNone,
  kAcute,       // Á
  kGrave,       // À
  kCircumflex,  // Â
  kTilde,       // Ã Ñ
  kDiaeresis,   // Ä
  kRing,        // Å
  kCedilla,     // Ç
  kCaron,       // Š
  kStroke,      // Ø
};

// How a character is written with the letters A to Z and ASCII signs when
// a font or a printer lacks it: its base letters and its accent ("A" and
// kAcute for Á, "AE" for Æ, "ss" for ß, "\"" for a curly quote, "EUR" for
// the euro sign). A printable ASCII character is itself with kNone. The
// base is "" for a character with no such writing (a control character, a
// letter of another alphabet).
struct Base {
  const char* letters;
  Mark mark;
};
Base base(char32_t c);

// The key of a name for the search: each character's base letters (the
// character itself, in UTF-8, when it has none), capitals for small
// letters A to Z. "joão" and "JOAO" both give "JOAO"; "Conceição" gives
// "CONCEICAO".
std::string fold(std::string_view bytes);

// Whether the name `bytes` holds `wanted`, accents and capitals aside
// (fold(bytes) holds fold(wanted)). "" is held by every name.
bool holds(std::string_view bytes, std::string_view wanted);

// The encoding a register already uses, from its lines: Windows-1252 as
// soon as one line with a byte above 0x7F is not valid UTF-8; UTF-8 when
// such lines exist and all are valid UTF-8; Windows-1252 when no line has
// such a byte (the list file a register makes then opens right in a
// spreadsheet on Windows, which reads a CSV file as Windows-1252).
class EncodingSeen {
 public:
  void add(std::string_view line);
  Encoding encoding() const;

 private:
  bool utf8_ = false, other_ = false;
};

}  // namespace charset
