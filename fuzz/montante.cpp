// Fuzz target: money in cents. The input is read by ler_centimos in both
// forms; plain decimals are compared with an exact digit-string reference,
// every other reading with strtold within the rounding step. The first
// sixteen bytes, taken as two integers, also drive texto_euros (which must
// read back through ler_centimos and agree with "%.2f") and parte_creditada
// (against a separate 128-bit computation).
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "register/dinheiro.h"

namespace {

constexpr std::int64_t kLimite = 1000000000000000;  // 10^15

void exigir(bool condicao) {
  if (!condicao) __builtin_trap();
}

bool digito(char c) { return c >= '0' && c <= '9'; }

// Matches [+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+) as the whole text.
bool decimal_simples(std::string_view s) {
  std::size_t p = 0;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
  std::size_t inteiros = 0, decimais = 0;
  while (p < s.size() && digito(s[p])) ++p, ++inteiros;
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && digito(s[p])) ++p, ++decimais;
  }
  return p == s.size() && inteiros + decimais > 0;
}

// Exact cents of a decimal_simples text, half away from zero, clamped to
// +-10^15: the integer digits, the first two decimals, and the third
// deciding the rounding (the rest can only matter when the third is 5, and
// then the value is at or past the half either way).
std::int64_t centimos_exatos(std::string_view s) {
  std::size_t p = 0;
  bool negativo = false;
  if (s[p] == '+' || s[p] == '-') negativo = s[p++] == '-';
  __int128 v = 0;
  bool grande = false;
  for (; p < s.size() && digito(s[p]); ++p) {
    v = v * 10 + (s[p] - '0');
    if (v > kLimite) grande = true, v = kLimite;
  }
  v *= 100;
  if (p < s.size() && s[p] == '.') ++p;
  const std::string_view dec = s.substr(p);
  const int d1 = dec.size() > 0 ? dec[0] - '0' : 0;
  const int d2 = dec.size() > 1 ? dec[1] - '0' : 0;
  const int d3 = dec.size() > 2 ? dec[2] - '0' : 0;
  v += d1 * 10 + d2 + (d3 >= 5 ? 1 : 0);
  if (grande || v > kLimite) v = kLimite;
  return static_cast<std::int64_t>(negativo ? -v : v);
}

// The leading number as strtold reads it, in cents (not rounded).
long double centimos_strtold(const std::string& s) { return std::strtold(s.c_str(), nullptr) * 100.0L; }

void verificar_leitura(const char* data, std::size_t size) {
  const std::string_view texto(data, size);
  const std::int64_t a = ler_centimos(data, size);
  exigir(a >= -kLimite && a <= kLimite);

  // The NUL-terminated form reads the text up to its first NUL.
  const std::string c_str(data, size);
  const std::int64_t b = ler_centimos(c_str.c_str());
  exigir(b >= -kLimite && b <= kLimite);
  const std::size_t nul = texto.find('\0');
  if (nul == std::string_view::npos) {
    exigir(a == b);
  } else {
    exigir(b == ler_centimos(data, nul));
  }

  if (decimal_simples(texto)) {
    exigir(a == centimos_exatos(texto));
    return;
  }

  // Anything else atof reads: within the rounding step of strtold's value
  // (plus the double the value passes through), when well inside the range;
  // clamped far outside it; 0 for NaN.
  const long double ref = centimos_strtold(std::string(texto.substr(0, nul)));
  if (std::isnan(ref)) {
    exigir(b == 0);
  } else if (std::fabs(ref) < 1e12L) {
    exigir(std::fabs(static_cast<long double>(b) - ref) <= 0.5L + 1e-3L);
  } else if (ref >= 1e16L) {
    exigir(b == kLimite);
  } else if (ref <= -1e16L) {
    exigir(b == -kLimite);
  }
}

void verificar_euros(std::int64_t x) {
  const std::string t = texto_euros(x);
  // "-?digits.dd"
  std::size_t p = t[0] == '-' ? 1 : 0;
  exigir(x < 0 ? p == 1 : p == 0);
  const std::size_t ponto = t.find('.');
  exigir(ponto != std::string::npos && ponto > p && ponto + 3 == t.size());
  for (std::size_t k = p; k < t.size(); ++k) exigir(k == ponto || digito(t[k]));
  if (x >= -kLimite && x <= kLimite) exigir(ler_centimos(t.c_str()) == x);
  if (x > -10000000000000 && x < 10000000000000) {  // |x| < 10^13: %.2f of a double is exact enough
    char s[64];
    std::snprintf(s, sizeof s, "%.2f", static_cast<double>(x) / 100.0);
    // %.2f keeps the sign of a negative zero; there is none here: x != 0 or "0.00".
    exigir(t == s);
  }
}

// centimos * ppm / 10^8, rounded half away from zero on the magnitude,
// clamped to +-10^15.
std::int64_t creditada_referencia(std::int64_t centimos, std::int64_t ppm) {
  const bool negativo = (centimos < 0) != (ppm < 0);
  const unsigned __int128 mc = centimos < 0 ? -static_cast<__int128>(centimos) : centimos;
  const unsigned __int128 mp = ppm < 0 ? -static_cast<__int128>(ppm) : ppm;
  unsigned __int128 q = (mc * mp + 50000000) / 100000000;
  if (q > static_cast<unsigned __int128>(kLimite)) q = kLimite;
  const std::int64_t v = static_cast<std::int64_t>(q);
  return negativo ? -v : v;
}

std::int64_t inteiro(const std::uint8_t* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return static_cast<std::int64_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  verificar_leitura(reinterpret_cast<const char*>(data), size);

  if (size >= 16) {
    const std::int64_t x = inteiro(data);
    const std::int64_t y = inteiro(data + 8);
    verificar_euros(x);
    verificar_euros(x % (kLimite + 1));
    verificar_euros(x % 100000000);
    // Any two 64-bit values: the product fits in 128 bits.
    exigir(parte_creditada(x, y) == creditada_referencia(x, y));
    // Amounts the entry takes and percentages the configuration gives.
    const std::int64_t c = x % (kLimite + 1);
    const std::int64_t ppm = y % 100000000001;  // up to +-100000%
    const std::int64_t r = parte_creditada(c, ppm);
    exigir(r == creditada_referencia(c, ppm));
    exigir(r >= -kLimite && r <= kLimite);
  }
  return 0;
}
