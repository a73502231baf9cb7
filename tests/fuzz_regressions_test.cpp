// Regressions found by the fuzz targets (fuzz/*.cpp). Each test names the
// input under fuzz/corpus/<target>/regression-* that first showed the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transactions/entrada_cartao.h"

namespace {

std::vector<int> ler_cadeias(const std::string& teclas) {
  LeitorCartao l;
  std::vector<int> numeros;
  for (unsigned char c : teclas) {
    if (l.tecla(c)) numeros.push_back(l.numero());
  }
  return numeros;
}

// fuzz/corpus/leitor_cartao/regression-sinal-negativo: a sign after the
// leading character made atoi's negative value the card number.
TEST(FuzzRegressoes, LeitorCartaoSinalNaoDaNumeroNegativo) {
  EXPECT_EQ(ler_cadeias(";-34_x"), std::vector<int>{0});
  EXPECT_EQ(ler_cadeias(";-9999999_x"), std::vector<int>{0});
  EXPECT_EQ(ler_cadeias("2_x;a_3-34_25\xdf"), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(ler_cadeias(";+42_x"), std::vector<int>{42});
  EXPECT_EQ(ler_cadeias(";-0_;17_"), (std::vector<int>{0, 17}));
}

}  // namespace
