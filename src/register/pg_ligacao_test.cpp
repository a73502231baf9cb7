// The options and waits of calls to the server, as read from a connection
// text; no server is needed.
#include "register/pg_ligacao.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CasoEspera {
  const char* nome;
  const char* texto;
  // Expected wait in milliseconds, the seconds settled by espera_ms times 1000: connect_timeout=1
  // is raised to 2 and gives 2000.
  long long ms;
};

class Espera : public ::testing::TestWithParam<CasoEspera> {};

TEST_P(Espera, ComoALinha8ADiz) { EXPECT_EQ(pg_ligacao::espera_ms(GetParam().texto), GetParam().ms); }

// Rows expecting 5000 fall back to kEsperaSegundos and must change with it. In "mal_formado" the
// keyword has no "=", so parsing yields no options at all; in "nao_numero" it parses, but strtoll
// consumes no digit.
INSTANTIATE_TEST_SUITE_P(Casos, Espera,
                         ::testing::Values(CasoEspera{"por_omissao", "", 5000},
                                           CasoEspera{"sem_prazo", "host=h port=5", 5000},
                                           CasoEspera{"dez", "host=h connect_timeout=10", 10000},
                                           CasoEspera{"uri", "postgresql://u@h/loja?connect_timeout=8", 8000},
                                           CasoEspera{"um_conta_como_dois", "connect_timeout=1", 2000},
                                           // libpq's "for ever" is no wait for a counter.
                                           CasoEspera{"zero", "connect_timeout=0", 5000},
                                           CasoEspera{"nao_numero", "connect_timeout=x", 5000},
                                           CasoEspera{"mal_formado", "connect_timeout", 5000}),
                         [](const ::testing::TestParamInfo<CasoEspera>& p) {
                           // GoogleTest needs these suffixes unique and made of letters, digits or
                           // underscores.
                           return std::string(p.param.nome);
                         });

TEST(Senha, SoQuandoOTextoATem) {
  EXPECT_FALSE(pg_ligacao::tem_senha(""));
  EXPECT_FALSE(pg_ligacao::tem_senha("host=h user=u"));
  EXPECT_TRUE(pg_ligacao::tem_senha("host=h password=x"));
  // libpq puts a URI's password under the same "password" option as the keyword form, so one
  // lookup covers both.
  EXPECT_TRUE(pg_ligacao::tem_senha("postgresql://u:x@h/loja"));
  EXPECT_FALSE(pg_ligacao::tem_senha("postgresql://u@h/loja"));
  // Unreadable: taken as holding one.
  EXPECT_TRUE(pg_ligacao::tem_senha("password=x host"));
  // The bare "host" fails the whole parse, although the password before it is well formed.
  EXPECT_FALSE(pg_ligacao::texto_legivel("password=x host"));
  EXPECT_TRUE(pg_ligacao::texto_legivel("host=h"));
}

TEST(Apagar, DeixaOTextoVazio) {
  std::string s = "password=segredo";
  // The buffer is given back after the wipe, so only the emptiness can be checked afterwards.
  pg_ligacao::apagar(&s);
  EXPECT_TRUE(s.empty());
}

}  // namespace
