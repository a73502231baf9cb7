// Money in exact integer cents, and its text forms.
#pragma once

#include <cstdint>
#include <string>

// Largest balance the register's balance field holds: 999999.99 euros.
constexpr std::int64_t kSaldoMaximo = 99999999;

// Reads the decimal number that leads `s` (leading blanks, an optional sign,
// digits, an optional point and digits; a text without a leading number is 0)
// as cents, rounded to the nearest cent with halves away from zero. Values
// beyond +-10^15 cents are clamped there. Exponents and the like that atof
// also reads are honoured, rounded the same way.
std::int64_t ler_centimos(const char* s);

// The same for a text of known length (need not be NUL-terminated).
std::int64_t ler_centimos(const char* s, std::size_t n);

// Cents as "%.2f" writes euros: "12.50", "0.00", "-3.05".
std::string texto_euros(std::int64_t centimos);

// A percentage text read as atof reads it, exactly, in millionths of a per
// cent ("2.5" -> 2500000), rounded half away from zero.
std::int64_t ler_ppm(const char* s);

// percentagem (in millionths of a per cent) of an amount in cents, rounded to
// the cent, halves away from zero. Exact for every amount the entry takes.
std::int64_t parte_creditada(std::int64_t centimos, std::int64_t ppm);
