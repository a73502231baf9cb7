/*
 * Turns the bytes of names into characters and back, and makes the keys that the name search
 * compares. Reading rests on sequencia, which checks and decodes one UTF-8 sequence: valid_utf8
 * walks a text with it, and decode takes the UTF-8 path only if the whole text passed, else goes
 * byte by byte through the Windows-1252 table. windows1252_byte looks characters up in that same
 * table, so reading and writing agree. fold runs decode, base and maiuscula in turn, and holds
 * compares two such keys. Only EncodingSeen keeps state, gathered line by line.
 */
#include "platform/charset.h"

namespace charset {

namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F; 0xA0 to 0xFF are the
// characters of the same number.
constexpr char32_t kCp1252Alto[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0x80 to 0x9F go through the table, so 0x80 gives U+20AC; for the rest the byte's value is
// already the character's number.
char32_t de_cp1252(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kCp1252Alto[b - 0x80];
  return b;
}

// The length of the UTF-8 sequence at s[k] and its character, or 0 when
// none starts there.
std::size_t sequencia(std::string_view s, std::size_t k, char32_t* c) {
  const auto b = [&](std::size_t j) { return static_cast<unsigned char>(s[j]); };
  const unsigned char b0 = b(k);
  if (b0 < 0x80) {
    *c = b0;
    return 1;
  }
  std::size_t n;
  char32_t v, minimo;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms, and 0x80 to 0xBF
  // because they only continue a sequence. minimo is the smallest character that needs n bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, v = b0 & 0x1F, minimo = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, v = b0 & 0x0F, minimo = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, v = b0 & 0x07, minimo = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop reads past s[k]: in "JO\xC3", k is 2 and n is 2, and 4 exceeds the
  // size 3.
  if (k + n > s.size()) return 0;
  for (std::size_t j = 1; j < n; ++j) {
    if ((b(k + j) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 83 starts with v = 3 and ends with 3 * 64 + 3 =
    // 195, U+00C3.
    v = (v << 6) | (b(k + j) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 gives 0, below 0x800; ED A0 80 gives the
  // surrogate 0xD800; F4 90 80 80 gives 0x110000. On a refusal *c is left as it was.
  if (v < minimo || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *c = v;
  return n;
}

// Base letters and accents of U+00C0 to U+00FF.
constexpr Base kLatin1[64] = {
    {"A", Mark::kGrave},      {"A", Mark::kAcute}, {"A", Mark::kCircumflex}, {"A", Mark::kTilde},
    {"A", Mark::kDiaeresis},  {"A", Mark::kRing},  {"AE", Mark::kNone},      {"C", Mark::kCedilla},
    {"E", Mark::kGrave},      {"E", Mark::kAcute}, {"E", Mark::kCircumflex}, {"E", Mark::kDiaeresis},
    {"I", Mark::kGrave},      {"I", Mark::kAcute}, {"I", Mark::kCircumflex}, {"I", Mark::kDiaeresis},
    {"D", Mark::kStroke},     {"N", Mark::kTilde}, {"O", Mark::kGrave},      {"O", Mark::kAcute},
    {"O", Mark::kCircumflex}, {"O", Mark::kTilde}, {"O", Mark::kDiaeresis},  {"x", Mark::kNone},
    {"O", Mark::kStroke},     {"U", Mark::kGrave}, {"U", Mark::kAcute},      {"U", Mark::kCircumflex},
    {"U", Mark::kDiaeresis},  {"Y", Mark::kAcute}, {"TH", Mark::kNone},      {"ss", Mark::kNone},
    {"a", Mark::kGrave},      {"a", Mark::kAcute}, {"a", Mark::kCircumflex}, {"a", Mark::kTilde},
    {"a", Mark::kDiaeresis},  {"a", Mark::kRing},  {"ae", Mark::kNone},      {"c", Mark::kCedilla},
    {"e", Mark::kGrave},      {"e", Mark::kAcute}, {"e", Mark::kCircumflex}, {"e", Mark::kDiaeresis},
    {"i", Mark::kGrave},      {"i", Mark::kAcute}, {"i", Mark::kCircumflex}, {"i", Mark::kDiaeresis},
    {"d", Mark::kStroke},     {"n", Mark::kTilde}, {"o", Mark::kGrave},      {"o", Mark::kAcute},
    {"o", Mark::kCircumflex}, {"o", Mark::kTilde}, {"o", Mark::kDiaeresis},  {"/", Mark::kNone},
    {"o", Mark::kStroke},     {"u", Mark::kGrave}, {"u", Mark::kAcute},      {"u", Mark::kCircumflex},
    {"u", Mark::kDiaeresis},  {"y", Mark::kAcute}, {"th", Mark::kNone},      {"y", Mark::kDiaeresis},
};

// Signs of U+00A0 to U+00BF.
constexpr Base kSinais[32] = {
    {" ", Mark::kNone},   {"!", Mark::kNone},   {"c", Mark::kNone},   {"L", Mark::kNone},
    {"*", Mark::kNone},   {"Y", Mark::kNone},   {"|", Mark::kNone},   {"S", Mark::kNone},
    {"\"", Mark::kNone},  {"(C)", Mark::kNone}, {"a", Mark::kNone},   {"<<", Mark::kNone},
    {"-", Mark::kNone},   {"-", Mark::kNone},   {"(R)", Mark::kNone}, {"-", Mark::kNone},
    {"o", Mark::kNone},   {"+-", Mark::kNone},  {"2", Mark::kNone},   {"3", Mark::kNone},
    {"'", Mark::kNone},   {"u", Mark::kNone},   {"P", Mark::kNone},   {".", Mark::kNone},
    {",", Mark::kNone},   {"1", Mark::kNone},   {"o", Mark::kNone},   {">>", Mark::kNone},
    {"1/4", Mark::kNone}, {"1/2", Mark::kNone}, {"3/4", Mark::kNone}, {"?", Mark::kNone},
};

// The other printable characters of Windows-1252.
struct Outro {
  char32_t c = 0;
  Base b;
};
// The five bytes the code page leaves undefined have no entry here, so base gives them empty
// letters and fold keeps them as they are.
constexpr Outro kOutros[] = {
    {0x20AC, {"EUR", Mark::kNone}}, {0x201A, {",", Mark::kNone}},   {0x0192, {"f", Mark::kNone}},
    {0x201E, {"\"", Mark::kNone}},  {0x2026, {"...", Mark::kNone}}, {0x2020, {"+", Mark::kNone}},
    {0x2021, {"+", Mark::kNone}},   {0x02C6, {"^", Mark::kNone}},   {0x2030, {"%", Mark::kNone}},
    {0x0160, {"S", Mark::kCaron}},  {0x2039, {"<", Mark::kNone}},   {0x0152, {"OE", Mark::kNone}},
    {0x017D, {"Z", Mark::kCaron}},  {0x2018, {"'", Mark::kNone}},   {0x2019, {"'", Mark::kNone}},
    {0x201C, {"\"", Mark::kNone}},  {0x201D, {"\"", Mark::kNone}},  {0x2022, {"*", Mark::kNone}},
    {0x2013, {"-", Mark::kNone}},   {0x2014, {"-", Mark::kNone}},   {0x02DC, {"~", Mark::kNone}},
    {0x2122, {"TM", Mark::kNone}},  {0x0161, {"s", Mark::kCaron}},  {0x203A, {">", Mark::kNone}},
    {0x0153, {"oe", Mark::kNone}},  {0x017E, {"z", Mark::kCaron}},  {0x0178, {"Y", Mark::kDiaeresis}},
};

char maiuscula(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool is_ascii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool valid_utf8(std::string_view bytes) {
  char32_t c = 0;
  for (std::size_t k = 0; k < bytes.size();) {
    const std::size_t n = sequencia(bytes, k, &c);
    if (n == 0) return false;
    k += n;
  }
  return true;
}

std::u32string decode(std::string_view bytes) {
  std::u32string r;
  r.reserve(bytes.size());
  // The choice is made for the whole text: one bad byte, even at the end, sends every byte through
  // Windows-1252.
  if (valid_utf8(bytes)) {
    char32_t c = 0;
    for (std::size_t k = 0; k < bytes.size();) {
      // No test for 0 is needed, as valid_utf8 has just walked the same sequences; a 0 here would
      // loop forever.
      k += sequencia(bytes, k, &c);
      r.push_back(c);
    }
  } else {
    for (char b : bytes) r.push_back(de_cp1252(static_cast<unsigned char>(b)));
  }
  return r;
}

std::string utf8(std::u32string_view chars) {
  std::string s;
  s.reserve(chars.size());
  for (char32_t c : chars) {
    // c is a copy, so the caller's text is not changed; U+FFFD then takes the three-byte branch
    // below.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // For U+00C3 this gives 0xC0 | 3 = 0xC3, then 0x80 | 3 = 0x83.
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (c >> 18)));
      s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

std::string to_utf8(std::string_view bytes) {
  // Valid UTF-8 is already what it should be: no copy through characters.
  if (valid_utf8(bytes)) return std::string(bytes);
  return utf8(decode(bytes));
}

int windows1252_byte(char32_t c) {
  // Characters U+0080 to U+009F are not returned as they stand: U+0081 is found in the table and
  // gives 0x81, but U+0080 is not there and gives -1.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int k = 0; k < 32; ++k) {
    if (kCp1252Alto[k] == c) return 0x80 + k;
  }
  return -1;
}

bool encode(std::u32string_view chars, Encoding e, std::string* out) {
  if (e == Encoding::kUtf8) {
    *out = utf8(chars);
    return true;
  }
  // Built aside and moved into *out only at the end, so a refusal halfway leaves the caller's text
  // alone.
  std::string s;
  s.reserve(chars.size());
  for (char32_t c : chars) {
    const int b = windows1252_byte(c);
    if (b < 0) return false;
    s.push_back(static_cast<char>(b));
  }
  *out = std::move(s);
  return true;
}

bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFD || c > 0x10FFFF) return false;
  // The mask drops the plane and the lowest bit, so it catches the last two values of each plane:
  // U+FFFE, U+FFFF, U+1FFFE and so on.
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return false;
  return true;
}

Base base(char32_t c) {
  static const char* const kAscii[95] = {
      " ", "!", "\"", "#",  "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2",
      "3", "4", "5",  "6",  "7", "8", "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E",
      "F", "G", "H",  "I",  "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",
      "Y", "Z", "[",  "\\", "]", "^", "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
      "l", "m", "n",  "o",  "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~",
  };
  if (c >= 0x20 && c < 0x7F) return {kAscii[c - 0x20], Mark::kNone};
  if (c >= 0xA0 && c < 0xC0) return kSinais[c - 0xA0];
  if (c >= 0xC0 && c <= 0xFF) return kLatin1[c - 0xC0];
  // Reached for characters above U+00FF, and also for control characters, which match nothing and
  // get empty letters.
  for (const Outro& o : kOutros) {
    if (o.c == c) return o.b;
  }
  return {"", Mark::kNone};
}

std::string fold(std::string_view bytes) {
  std::string r;
  r.reserve(bytes.size());
  // A shortcut with the same result as the loop below, since an ASCII character is its own base
  // or, if a control character, is kept.
  if (is_ascii(bytes)) {
    for (char c : bytes) r.push_back(maiuscula(c));
    return r;
  }
  for (char32_t c : decode(bytes)) {
    const Base b = base(c);
    // Dropping such a character instead would make different names alike: "JO\x81O" would then
    // match "JOO".
    if (*b.letters == '\0') {
      r += utf8(std::u32string_view(&c, 1));
      continue;
    }
    for (const char* p = b.letters; *p; ++p) r.push_back(maiuscula(*p));
  }
  return r;
}

bool holds(std::string_view bytes, std::string_view wanted) {
  if (wanted.empty()) return true;
  // Both sides are folded, so the name and the wanted text may be in different encodings.
  return fold(bytes).find(fold(wanted)) != std::string::npos;
}

void EncodingSeen::add(std::string_view line) {
  // Once other_ is set the answer is settled, and ASCII lines are no evidence either way.
  if (other_ || is_ascii(line)) return;
  if (valid_utf8(line)) {
    utf8_ = true;
  } else {
    other_ = true;
  }
}

Encoding EncodingSeen::encoding() const {
  return utf8_ && !other_ ? Encoding::kUtf8 : Encoding::kWindows1252;
}

}  // namespace charset
