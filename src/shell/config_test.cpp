#include "shell/config.h"

#include <gtest/gtest.h>

#include <string>

#include "funcoes.h"
#include "support/fixture.h"
#include "support/child_process.h"

namespace {

struct CasoConfig {
  const char* nome;
  std::string bytes;
  int leitura;
  std::string porta;
  std::string velocidade_texto;
  int velocidade;
  float percentagem;
  long long ppm;
};

class ConfigTabela : public ::testing::TestWithParam<CasoConfig> {};

TEST_P(ConfigTabela, LeAsLinhasNaSequenciaFixa) {
  const CasoConfig& c = GetParam();
  const Configuracao r = ler_configuracao(c.bytes);
  EXPECT_EQ(r.leitura_cartao, c.leitura);
  EXPECT_EQ(std::string(r.nome_com), c.porta);
  EXPECT_EQ(std::string(r.nome_velocidade), c.velocidade_texto);
  EXPECT_EQ(r.velocidade, c.velocidade);
  EXPECT_FLOAT_EQ(r.percentagem, c.percentagem);
  EXPECT_EQ(r.percentagem_ppm, c.ppm);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ConfigTabela,
    ::testing::Values(
        CasoConfig{"normal", "Leitor\n1\nCOM1\nVel\n19200\nPct\n2.5\n", 1, "COM1", "19200\n", 19200, 2.5f,
                   2500000},
        CasoConfig{"crlf", "Leitor\r\n1\r\nCOM1\r\nVel\r\n19200\r\nPct\r\n2.5\r\n", 1, "COM1", "19200\n",
                   19200, 2.5f, 2500000},
        CasoConfig{"com12_da_com1", "L\n0\nCOM12\nL\n9600\nL\n5\n", 0, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"com3_e_palavra", "L\n0\nCOM3 impressora\nL\n9600\nL\n5\n", 0, "COM3", "9600\n", 9600, 5,
                   5000000},
        // Two letters only: the line end goes with them, the read meant for
        // the rest of line 3 takes line 4, and the speed comes from line 6.
        CasoConfig{"porta_curta_desloca", "L1\n1\nCO\nL4\n9600\n19200\n7\n", 1, "CO\n", "19200\n", 19200, 0,
                   0},
        CasoConfig{"leitura_01", "L\n01\nCOM1\nL\n9600\nL\n5\n", 1, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"leitura_espaco_1", "L\n 1\nCOM1\nL\n9600\nL\n5\n", 1, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"leitura_2", "L\n2\nCOM1\nL\n9600\nL\n5\n", 2, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"leitura_palavra", "L\nsim\nCOM1\nL\n9600\nL\n5\n", 0, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"leitura_vazia", "L\n\nCOM1\nL\n9600\nL\n5\n", 0, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"velocidade_115200", "L\n0\nCOM2\nL\n115200\nL\n1\n", 0, "COM2", "115200\n", 115200, 1,
                   1000000},
        // Line 5 longer than six characters: its rest is taken as line 6 and
        // the percentage comes from line 6.
        CasoConfig{"velocidade_e_palavra", "L\n0\nCOM1\nL\n9600 abcd\n3\n4\n", 0, "COM1", "9600 ab", 9600, 3,
                   3000000},
        CasoConfig{"virgula_decimal", "L\n0\nCOM1\nL\n9600\nL\n2,5\n", 0, "COM1", "9600\n", 9600, 2, 2000000},
        CasoConfig{"percentagem_exacta", "L\n0\nCOM1\nL\n9600\nL\n0.1\n", 0, "COM1", "9600\n", 9600, 0.1f,
                   100000},
        // Fewer than seven lines: what is missing is 0 or empty.
        CasoConfig{"tres_linhas", "L\n1\nCOM1\n", 1, "COM1", "", 0, 0, 0},
        CasoConfig{"vazio", "", 0, "", "", 0, 0, 0},
        CasoConfig{"sem_fim_de_linha", "L\n1\nCOM1\nL\n9600\nL\n5", 1, "COM1", "9600\n", 9600, 5, 5000000}),
    [](const ::testing::TestParamInfo<CasoConfig>& p) { return std::string(p.param.nome); });

TEST(ConfigFicheiro, AplicaAosGlobais) {
  TempWorkdir dir(false);
  reset_globals();
  write_file("data_config.dat", config_text(1, "COM4", 115200, "7.25"));
  carregar_configuracao();
  EXPECT_EQ(leitura_cartao, 1);
  EXPECT_STREQ(nome_com, "COM4");
  EXPECT_EQ(velocidade, 115200);
  EXPECT_FLOAT_EQ(percentagem, 7.25f);
  EXPECT_EQ(percentagem_ppm, 7250000);
}

TEST(ConfigFicheiro, FicheiroEmFaltaParaComMensagemEStatus1) {
  TempWorkdir dir(false);
  const ChildEnd r = run_child([] { carregar_configuracao(); }, "\n");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kErroConfig) + "\n");
}

}  // namespace
