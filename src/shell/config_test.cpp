#include "shell/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "funcoes.h"
#include "support/child_process.h"
#include "support/fixture.h"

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

// ---- Lines 8 and 9: the register's server and this counter's name ----

struct CasoServidor {
  const char* nome;
  std::string depois_da_percentagem;  // what follows line 7 "5\n"
  std::string ligacao, balcao;
};

class ConfigServidor : public ::testing::TestWithParam<CasoServidor> {};

TEST_P(ConfigServidor, LinhasOitoENoveInteiras) {
  const CasoServidor& c = GetParam();
  const Configuracao r = ler_configuracao("Leitor\n0\nCOM1\nVel\n9600\nPct\n5\n" + c.depois_da_percentagem);
  EXPECT_EQ(r.ligacao, c.ligacao);
  EXPECT_EQ(r.balcao, c.balcao);
  // The seven lines read as ever.
  EXPECT_EQ(std::string(r.nome_com), "COM1");
  EXPECT_EQ(r.velocidade, 9600);
  EXPECT_EQ(r.percentagem_ppm, 5000000);
}

const std::string kLonga = "host=servidor.da.loja port=5432 dbname=loja user=balcao " + std::string(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Casos, ConfigServidor,
    ::testing::Values(CasoServidor{"sete_linhas", "", "", ""},
                      CasoServidor{"linha_8_vazia", "\nbalcao-2\n", "", "balcao-2"},
                      CasoServidor{"linha_8_so_espacos", " \t \n", "", ""},
                      CasoServidor{"com_nome", "host=h port=5 password=p\ncaixa 1\n",
                                   "host=h port=5 password=p", "caixa 1"},
                      CasoServidor{"uri_sem_fim_de_linha", "postgresql://u@h:5/loja",
                                   "postgresql://u@h:5/loja", ""},
                      CasoServidor{"fins_windows_e_espacos", "  host=h \r\n caixa \r\n", "host=h", "caixa"},
                      CasoServidor{"linha_longa_inteira", kLonga + "\n", kLonga, ""}),
    [](const ::testing::TestParamInfo<CasoServidor>& p) { return std::string(p.param.nome); });

// ---- Line 10: the printer's code page for names beyond ASCII ----

TEST(ConfigPagina, LinhaDezEscolheAPagina) {
  struct Caso {
    std::string depois_da_percentagem;
    int pagina;
    std::string ligacao, balcao;
  };
  const Caso casos[] = {
      {"", 3, "", ""},
      {"\n\nWPC1252\n", 16, "", ""},
      {"\r\n\r\n pc858 \r\n", 19, "", ""},
      {"host=h\ncaixa\nPC860", 3, "host=h", "caixa"},
      {"host=h\ncaixa\nWPC1252\n", 16, "host=h", "caixa"},
      {"\n\n\n", 3, "", ""},
      {"\n\nPC437\n", 3, "", ""},  // no page offered: PC860, said on the console
  };
  for (const Caso& c : casos) {
    TempWorkdir dir(false);
    write_file(kFicheiroConfig, "Leitor\n0\nCOM1\nVel\n9600\nPct\n5\n" + c.depois_da_percentagem);
    pagina_impressora = -1;
    const Configuracao r = carregar_configuracao();
    EXPECT_EQ(pagina_impressora, c.pagina) << c.depois_da_percentagem;
    // Lines 8 and 9 read as without it.
    EXPECT_EQ(r.ligacao, c.ligacao);
    EXPECT_EQ(r.balcao, c.balcao);
    EXPECT_EQ(r.percentagem_ppm, 5000000);
  }
  pagina_impressora = 3;
}

TEST(ConfigBalcao, SemLinha9ONomeDaMaquina) {
  Configuracao c;
  char nome[256] = {};
  ASSERT_EQ(gethostname(nome, sizeof nome - 1), 0);
  ASSERT_NE(nome[0], '\0');
  EXPECT_EQ(nome_do_balcao(c), nome);
  c.balcao = "caixa-2";
  EXPECT_EQ(nome_do_balcao(c), "caixa-2");
}

}  // namespace
