/*
 * Turns decimal text into scaled 64-bit integers, writes cents back as text, and takes a
 * percentage of an amount. Amounts and percentages share one digit reader, which keeps 2 decimals
 * for the former and 6 for the latter. Results read or computed are clamped to +-kLimite instead
 * of overflowing, and no state is kept between calls.
 */
#include "register/dinheiro.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int64_t kLimite = 1000000000000000;  // 10^15

std::int64_t limitar(long double v) {
  // NaN fails both comparisons below and would reach llround, whose result for it is unspecified.
  if (!(v == v)) return 0;  // NaN
  if (v > static_cast<long double>(kLimite)) return kLimite;
  if (v < -static_cast<long double>(kLimite)) return -kLimite;
  return static_cast<std::int64_t>(std::llround(static_cast<double>(v)));
}

// Reads the leading number of s[0, n) scaled by 10^casas, rounded half away
// from zero. Plain decimals are read digit by digit, so "0.125" is exactly
// 12.5 cents and rounds to 13; anything else atof reads (exponents, hex,
// inf) goes through strtod.
std::int64_t ler_decimal(const char* s, std::size_t n, int casas) {
  std::size_t p = 0;
  while (p < n && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  const std::size_t inicio = p;
  bool negativo = false;
  if (p < n && (s[p] == '+' || s[p] == '-')) negativo = s[p++] == '-';
  std::int64_t inteiro = 0;
  bool digitos = false, excesso = false;
  while (p < n && std::isdigit(static_cast<unsigned char>(s[p]))) {
    digitos = true;
    // The check comes before the multiplication, so inteiro stays below 10^16 and cannot overflow;
    // later digits only set excesso.
    if (inteiro < kLimite)
      inteiro = inteiro * 10 + (s[p] - '0');
    else
      excesso = true;
    ++p;
  }
  std::int64_t fracao = 0;
  int lidas = 0;
  bool arredondar = false;
  if (p < n && s[p] == '.') {
    ++p;
    while (p < n && std::isdigit(static_cast<unsigned char>(s[p]))) {
      digitos = true;
      if (lidas < casas) {
        fracao = fracao * 10 + (s[p] - '0');
        ++lidas;
      } else if (lidas == casas) {
        // Only the first digit beyond casas decides the rounding: 0.124999 stops at the 4 and
        // gives 12.
        arredondar = s[p] >= '5';
        ++lidas;
      }
      ++p;
    }
  }
  const bool outra_forma = (p < n && (s[p] == 'e' || s[p] == 'E' || s[p] == 'x' || s[p] == 'X')) ||
                           (!digitos && p < n && std::isalpha(static_cast<unsigned char>(s[p])));
  if (outra_forma) {
    // The copy ends the text at n, since strtold needs a NUL and s may have none.
    std::string copia(s + inicio, n - inicio);
    const long double v = std::strtold(copia.c_str(), nullptr);
    return limitar(v * std::pow(10.0L, casas));
  }
  if (!digitos) return 0;
  // Pads missing decimals: "12.5" with casas 2 turns fracao 5 into 50, giving 1250.
  for (int k = lidas; k < casas; ++k) fracao *= 10;
  std::int64_t escala = 1;
  for (int k = 0; k < casas; ++k) escala *= 10;
  std::int64_t v;
  // Compared before scaling, so the product below stays in range.
  if (excesso || inteiro >= kLimite / escala) {
    v = kLimite;
  } else {
    v = inteiro * escala + fracao + (arredondar ? 1 : 0);
    if (v > kLimite) v = kLimite;
  }
  return negativo ? -v : v;
}

}  // namespace

std::int64_t ler_centimos(const char* s, std::size_t n) { return ler_decimal(s, n, 2); }

std::int64_t ler_centimos(const char* s) { return ler_decimal(s, std::char_traits<char>::length(s), 2); }

std::string texto_euros(std::int64_t c) {
  const bool negativo = c < 0;
  // Negated as unsigned because the lowest int64 has no positive counterpart.
  const std::uint64_t a = negativo ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
  char s[40];
  std::snprintf(s, sizeof s, "%s%llu.%02llu", negativo ? "-" : "", static_cast<unsigned long long>(a / 100),
                static_cast<unsigned long long>(a % 100));
  return s;
}

std::int64_t ler_ppm(const char* s) { return ler_decimal(s, std::char_traits<char>::length(s), 6); }

std::int64_t parte_creditada(std::int64_t centimos, std::int64_t ppm) {
  // centimos * ppm / (100 * 10^6), rounded half away from zero.
  const __int128 produto = static_cast<__int128>(centimos) * ppm;
  const __int128 divisor = 100000000;
  __int128 q = produto / divisor;
  // The remainder takes the sign of produto, hence the two tests: -50 cents at 5000000 gives q -2,
  // r -50000000, and so -3.
  const __int128 r = produto % divisor;
  if (r * 2 >= divisor)
    ++q;
  else if (r * 2 <= -divisor)
    --q;
  if (q > kLimite) return kLimite;
  if (q < -kLimite) return -kLimite;
  return static_cast<std::int64_t>(q);
}
