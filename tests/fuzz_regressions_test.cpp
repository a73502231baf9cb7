// Regressions found by the fuzz targets (fuzz/*.cpp). Each test names the
// input under fuzz/corpus/<target>/regression-* that first showed the fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "register/dinheiro.h"
#include "register/registo.h"
#include "screens/entrada_cartao.h"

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

// fuzz/corpus/registo_linha/regression-saldo-muitos-digitos (and the
// lista_campos one): a balance field of plain digits longer than the quick
// reading takes overflowed its signed accumulator (undefined behaviour, seen
// by UBSan) before the field was handed to ler_centimos.
TEST(FuzzRegressoes, SaldoDeMuitosDigitosNaoTransbordaELeSeComoLerCentimos) {
  for (const std::string saldo :
       {"99999999999999999999", "999999999999999999999.99", "12345678901234567890123456789",
        "123456789012345", "1234567890123.4", "123456789012.34", "99999999999999.9"}) {
    Registo r;
    ASSERT_TRUE(parse_record("1#7#" + saldo + "#NOME#", &r)) << saldo;
    EXPECT_EQ(r.saldo_texto, saldo);
    EXPECT_EQ(r.saldo, ler_centimos(saldo.c_str())) << saldo;
    EXPECT_EQ(r.nome, "NOME");
    EXPECT_TRUE(r.cartao_valido);
    EXPECT_EQ(r.cartao, 7);
  }
  Registo r;
  ASSERT_TRUE(parse_record("1#1#99999999999999999999#X#", &r));
  EXPECT_EQ(r.saldo, std::int64_t{1000000000000000});  // clamped at 10^15 cents
  ASSERT_TRUE(parse_record("1#1#123456789012.34#X#", &r));
  EXPECT_EQ(r.saldo, std::int64_t{12345678901234});
}

}  // namespace
