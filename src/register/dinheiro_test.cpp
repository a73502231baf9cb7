// Money in cents: reading balance and percentage texts exactly, writing
// cents as euros, and the credited share of an amount.
#include "register/dinheiro.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr std::int64_t kLimite = 1000000000000000;  // 10^15 cents

// ler_centimos reads a balance as atof would, rounded to the cent. Long for
// its table: one row a case, the checks written once for all of them.
TEST(DinheiroTeste, LerCentimosReadsTheLeadingNumberAsAtofDoesRoundedToTheCent) {
  struct Caso {
    const char* texto;
    std::int64_t centimos;
  } casos[] = {
      {"12.50", 1250},
      {"12.5", 1250},
      {"12", 1200},
      {"0", 0},
      {"0.00", 0},
      {"-0.00", 0},
      {".5", 50},
      {"-.5", -50},
      {"5.", 500},
      {"-3.05", -305},
      {"+2", 200},
      {"  \t\n7.10", 710},
      {"999999.99", 99999999},
      {"0057", 5700},
      // Exact decimal reading, halves away from zero (a double would make
      // 0.015 slightly less than a half cent).
      {"0.125", 13},
      {"0.124999", 12},
      {"0.015", 2},
      {"0.005", 1},
      {"0.00499999", 0},
      {"-0.125", -13},
      {"2.675", 268},
      {"1.995", 200},
      // Whatever follows the number is not read.
      {"12.50#ANA#", 1250},
      {"1,5", 100},
      {"12abc", 1200},
      {"1.2.3", 120},
      {"1 2", 100},
      // No leading number.
      {"", 0},
      {".", 0},
      {"-", 0},
      {"+-5", 0},
      {"- 5", 0},
      {"abc", 0},
      {"#12", 0},
      // The other forms atof reads.
      {"1e2", 10000},
      {"1.5E1", 1500},
      {"1.25e-1", 13},
      {"0x10", 1600},
      {"1e", 100},
      {"nan", 0},
      // Clamped at +-10^15 cents.
      {"inf", kLimite},
      {"-infinity", -kLimite},
      {"1e30", kLimite},
      {"99999999999999999999", kLimite},
      {"-99999999999999999999.99", -kLimite},
      {"10000000000000", kLimite},
      {"9999999999999.99", 999999999999999},
  };
  for (const auto& c : casos) EXPECT_EQ(ler_centimos(c.texto), c.centimos) << '"' << c.texto << '"';
}

TEST(DinheiroTeste, LerCentimosWithALengthReadsOnlyThatMany) {
  const char sem_nul[] = {'4', '2', '7'};  // not NUL-terminated
  struct Caso {
    const char* texto;
    std::size_t n;
    std::int64_t centimos;
  } casos[] = {
      {sem_nul, 2, 4200}, {sem_nul, 3, 42700}, {sem_nul, 0, 0},      {"12.50", 4, 1250},
      {"12.59", 4, 1250}, {"1e5", 2, 100},     {"1e5", 3, 10000000}, {"0.125", 4, 12},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(ler_centimos(c.texto, c.n), c.centimos) << std::string(c.texto, c.n);
  }
}

TEST(DinheiroTeste, TextoEurosWritesAsPercentDotTwoF) {
  struct Caso {
    std::int64_t centimos;
    const char* texto;
  } casos[] = {
      {0, "0.00"},
      {5, "0.05"},
      {50, "0.50"},
      {1250, "12.50"},
      {100, "1.00"},
      {-5, "-0.05"},
      {-305, "-3.05"},
      {99999999, "999999.99"},
      {kLimite, "10000000000000.00"},
      {std::numeric_limits<std::int64_t>::max(), "92233720368547758.07"},
      {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08"},
  };
  for (const auto& c : casos) EXPECT_EQ(texto_euros(c.centimos), c.texto) << c.centimos;
}

TEST(DinheiroTeste, LerCentimosAndTextoEurosRoundTripEveryCentOfTheRegistersRange) {
  // Every value a record's balance field holds, sampled densely at both ends.
  for (std::int64_t c = 0; c <= 20000; ++c) ASSERT_EQ(ler_centimos(texto_euros(c).c_str()), c);
  for (std::int64_t c = kSaldoMaximo - 20000; c <= kSaldoMaximo; ++c) {
    ASSERT_EQ(ler_centimos(texto_euros(c).c_str()), c);
  }
}

TEST(DinheiroTeste, LerPpmReadsAPercentageExactly) {
  struct Caso {
    const char* texto;
    std::int64_t ppm;
  } casos[] = {
      {"5", 5000000},    {"2.5", 2500000},      {"0", 0},         {"100", 100000000},
      {"0.000001", 1},   {"0.0000005", 1},      {"0.0000004", 0}, {"12.3456789", 12345679},
      {"-1", -1000000},  {" 7.5\r\n", 7500000}, {"abc", 0},       {"", 0},
      {"1e1", 10000000}, {"3,5", 3000000},
  };
  for (const auto& c : casos) EXPECT_EQ(ler_ppm(c.texto), c.ppm) << '"' << c.texto << '"';
}

TEST(DinheiroTeste, ParteCreditadaRoundsToTheCentHalvesAwayFromZero) {
  struct Caso {
    std::int64_t centimos;
    std::int64_t ppm;
    std::int64_t parte;
  } casos[] = {
      {2000, 5000000, 100},         // 5% of 20.00 = 1.00
      {50, 5000000, 3},             // 5% of 0.50 = 0.025
      {49, 5000000, 2},             // 0.0245
      {1, 50000000, 1},             // half a cent
      {1, 49999999, 0},             // just under half a cent
      {-50, 5000000, -3},           // negative halves away from zero too
      {12345678, 2500000, 308642},  // 2.5% of 123456.78 = 3086.4195
      {99999999, 100000000, 99999999},
      {99999999, 12345679, 12345679},  // 12.345679% of 999999.99 = 123456.788...
      {0, 5000000, 0},
      {2000, 0, 0},
      {kLimite, 1000000000000, kLimite},  // clamped
      {-kLimite, 1000000000000, -kLimite},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(parte_creditada(c.centimos, c.ppm), c.parte) << c.centimos << " x " << c.ppm;
  }
}

}  // namespace
