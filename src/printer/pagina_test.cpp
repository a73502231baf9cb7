#include "printer/pagina.h"

#include <gtest/gtest.h>

#include <string>

#include "printer/escpos.h"

namespace {

// "JOÃO CONCEIÇÃO ÑÄŒ€" in UTF-8 and in Windows-1252: the same bytes on
// paper, whichever the register holds.
const std::string kUtf8 = "JO\xC3\x83O CONCEI\xC3\x87\xC3\x83O \xC3\x91\xC3\x84\xC5\x92\xE2\x82\xAC";
const std::string k1252 = "JO\xC3O CONCEI\xC7\xC3O \xD1\xC4\x8C\x80";

struct CasoPagina {
  const char* nome;
  Pagina p;
  std::string bytes;
};

class NaPagina : public ::testing::TestWithParam<CasoPagina> {};

TEST_P(NaPagina, NomeNosBytesDaPagina) {
  const CasoPagina& c = GetParam();
  EXPECT_EQ(na_pagina(kUtf8, c.p), c.bytes);
  EXPECT_EQ(na_pagina(k1252, c.p), c.bytes);
  // ASCII goes as it is, in every page.
  EXPECT_EQ(na_pagina("ANA MARIA #1", c.p), "ANA MARIA #1");
  // An undefined byte of Windows-1252 prints as one "?".
  EXPECT_EQ(na_pagina("JO\x81O", c.p), "JO?O");
}

// The bytes Python's codecs give (cp860, cp858, cp1252); a letter the page
// lacks as its base letters: Ä as A and Œ as OE in PC860, the euro as EUR.
INSTANTIATE_TEST_SUITE_P(
    Paginas, NaPagina,
    ::testing::Values(CasoPagina{"pc860", Pagina::kPc860,
                                 "JO\x8EO CONCEI\x80\x8EO \xA5"
                                 "AOEEUR"},
                      CasoPagina{"pc858", Pagina::kPc858,
                                 "JO\xC7O CONCEI\x80\xC7O \xA5\x8E"
                                 "OE\xD5"},
                      CasoPagina{"wpc1252", Pagina::kWpc1252, "JO\xC3O CONCEI\xC7\xC3O \xD1\xC4\x8C\x80"}),
    [](const ::testing::TestParamInfo<CasoPagina>& p) { return std::string(p.param.nome); });

TEST(Pagina, NomesDaConfiguracao) {
  struct Caso {
    const char* texto;
    bool lido;
    Pagina p;
  };
  const Caso casos[] = {
      {"PC860", true, Pagina::kPc860},
      {"pc858", true, Pagina::kPc858},
      {" WPC1252 \r", true, Pagina::kWpc1252},
      {"PC437", false, Pagina::kPc860},
      {"3", false, Pagina::kPc860},
      {"", false, Pagina::kPc860},
  };
  for (const Caso& c : casos) {
    Pagina p = Pagina::kPc860;
    EXPECT_EQ(ler_pagina(c.texto, &p), c.lido) << c.texto;
    EXPECT_EQ(p, c.p) << c.texto;
  }
  EXPECT_STREQ(nome_pagina(Pagina::kPc858), "PC858");
  EXPECT_EQ(kPaginaOmissao, Pagina::kPc860);
}

TEST(Pagina, ComandoEscT) {
  EXPECT_EQ(escpos::bytes_pagina(3), std::string("\x1b\x74\x03", 3));
  EXPECT_EQ(escpos::bytes_pagina(16), std::string("\x1b\x74\x10", 3));
  EXPECT_EQ(escpos::bytes_pagina(19), std::string("\x1b\x74\x13", 3));
}

}  // namespace
