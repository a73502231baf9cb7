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
  // What the reads leave for lines 8 and 9, and whether line 8 is then
  // taken as the register's server.
  std::string ligacao = "";
  std::string balcao = "";
  bool servidor = false;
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
  EXPECT_EQ(r.ligacao, c.ligacao);
  EXPECT_EQ(r.balcao, c.balcao);
  EXPECT_EQ(r.servidor, c.servidor);
  // A line 8 that is not taken says why, and never repeats itself.
  EXPECT_EQ(r.nao_servidor.empty(), r.servidor || r.ligacao.empty());
  if (!r.ligacao.empty()) {
    EXPECT_EQ(r.nao_servidor.find(r.ligacao), std::string::npos);
  }
}

const std::string kSete = "Leitor\n0\nCOM1\nVel\n9600\nPct\n5\n";
const std::string kLonga = "host=servidor.da.loja port=5432 dbname=loja user=balcao " + std::string(300, 'x');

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
        // The same in a whole file: the percentage comes from line 7 after
        // all, by way of a speed read from a label.
        CasoConfig{"porta_curta_sete_linhas", "Leitor\n0\nCO\nVel\n9600\nPercentagem\n5\nnotas\n", 0, "CO\n",
                   "Percent", 0, 5, 5000000, "notas", "", false},
        CasoConfig{"leitura_01", "L\n01\nCOM1\nL\n9600\nL\n5\n", 1, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"leitura_espaco_1", "L\n 1\nCOM1\nL\n9600\nL\n5\n", 1, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"leitura_2", "L\n2\nCOM1\nL\n9600\nL\n5\n", 2, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"leitura_palavra", "L\nsim\nCOM1\nL\n9600\nL\n5\n", 0, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"leitura_vazia", "L\n\nCOM1\nL\n9600\nL\n5\n", 0, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"velocidade_115200", "L\n0\nCOM2\nL\n115200\nL\n1\n", 0, "COM2", "115200\n", 115200, 1,
                   1000000},
        // Line 5 longer than six characters: its rest is taken as line 6 and
        // the percentage comes from line 6; line 7 is left for line 8,
        // which is no server.
        CasoConfig{"velocidade_e_palavra", "L\n0\nCOM1\nL\n9600 abcd\n3\n4\n", 0, "COM1", "9600 ab", 9600, 3,
                   3000000, "4", "", false},
        CasoConfig{"velocidade_9600_baud", "Leitor\n0\nCOM1\nVel\n9600 baud\nPercentagem\n5\n", 0, "COM1",
                   "9600 ba", 9600, 0, 0, "5", "", false},
        CasoConfig{"velocidade_115200_e_espaco", "Leitor\n0\nCOM1\nVel\n115200 \nPercentagem\n5\n", 0, "COM1",
                   "115200 ", 115200, 0, 0, "5", "", false},
        // A server's lines pushed down by the shift: line 8 is the
        // percentage, the connection text line 9. The files, as before.
        CasoConfig{"servidor_deslocado", "Leitor\n0\nCOM1\nVel\n9600 baud\nPct\n5\nhost=h dbname=d\ncaixa\n",
                   0, "COM1", "9600 ba", 9600, 0, 0, "5", "host=h dbname=d", false},
        CasoConfig{"virgula_decimal", "L\n0\nCOM1\nL\n9600\nL\n2,5\n", 0, "COM1", "9600\n", 9600, 2, 2000000},
        CasoConfig{"percentagem_exacta", "L\n0\nCOM1\nL\n9600\nL\n0.1\n", 0, "COM1", "9600\n", 9600, 0.1f,
                   100000},
        // Fewer than seven lines: what is missing is 0 or empty.
        CasoConfig{"tres_linhas", "L\n1\nCOM1\n", 1, "COM1", "", 0, 0, 0},
        CasoConfig{"vazio", "", 0, "", "", 0, 0, 0},
        CasoConfig{"sem_fim_de_linha", "L\n1\nCOM1\nL\n9600\nL\n5", 1, "COM1", "9600\n", 9600, 5, 5000000},
        // Lines 8 and 9 after seven good lines.
        CasoConfig{"linha_8_vazia", kSete + "\nbalcao-2\n", 0, "COM1", "9600\n", 9600, 5, 5000000, "",
                   "balcao-2", false},
        CasoConfig{"linha_8_so_espacos", kSete + " \t \n", 0, "COM1", "9600\n", 9600, 5, 5000000},
        CasoConfig{"linha_8_nota", kSete + "notas: loja do centro\n", 0, "COM1", "9600\n", 9600, 5, 5000000,
                   "notas: loja do centro", "", false},
        CasoConfig{"linha_8_palavra_com_igual", kSete + "loja=centro\n", 0, "COM1", "9600\n", 9600, 5,
                   5000000, "loja=centro", "", false},
        CasoConfig{"com_nome", kSete + "host=h port=5 password=p\ncaixa 1\n", 0, "COM1", "9600\n", 9600, 5,
                   5000000, "host=h port=5 password=p", "caixa 1", true},
        CasoConfig{"servico", kSete + "service=loja\n", 0, "COM1", "9600\n", 9600, 5, 5000000, "service=loja",
                   "", true},
        CasoConfig{"uri_sem_fim_de_linha", kSete + "postgresql://u@h:5/loja", 0, "COM1", "9600\n", 9600, 5,
                   5000000, "postgresql://u@h:5/loja", "", true},
        CasoConfig{"uri_postgres", kSete + "postgres://h/loja\n", 0, "COM1", "9600\n", 9600, 5, 5000000,
                   "postgres://h/loja", "", true},
        // Meant as a server, but malformed: taken, so that the start-up
        // stops and says so rather than run on the files.
        CasoConfig{"host_mal_formado", kSete + "host=h port\n", 0, "COM1", "9600\n", 9600, 5, 5000000,
                   "host=h port", "", true},
        CasoConfig{"dbname_aspas_abertas", kSete + "dbname='loja\n", 0, "COM1", "9600\n", 9600, 5, 5000000,
                   "dbname='loja", "", true},
        CasoConfig{"fins_windows_e_espacos", kSete + "  host=h \r\n caixa \r\n", 0, "COM1", "9600\n", 9600, 5,
                   5000000, "host=h", "caixa", true},
        CasoConfig{"linha_longa_inteira", kSete + kLonga + "\n", 0, "COM1", "9600\n", 9600, 5, 5000000,
                   kLonga, "", true}),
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

// ---- Line 9: this counter's name ----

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

// Line 9 in the database's encoding: UTF-8 as it is, Windows-1252 (an older
// editor's) converted, anything else refused.
struct CasoNome {
  const char* nome;
  std::string linha;
  LeituraNome leitura;
  std::string utf8;
};

class NomeUtf8 : public ::testing::TestWithParam<CasoNome> {};

TEST_P(NomeUtf8, LidoComoOServidorOAceita) {
  const CasoNome& c = GetParam();
  std::string utf8 = "lixo";
  EXPECT_EQ(nome_em_utf8(c.linha, &utf8), c.leitura);
  EXPECT_EQ(utf8, c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, NomeUtf8,
    ::testing::Values(
        CasoNome{"ascii", "caixa-2", LeituraNome::kUtf8, "caixa-2"},
        CasoNome{"vazio", "", LeituraNome::kUtf8, ""},
        CasoNome{"utf8", "balc\xc3\xa3o", LeituraNome::kUtf8, "balc\xc3\xa3o"},
        CasoNome{"utf8_4_bytes", "caixa \xf0\x9f\x98\x80", LeituraNome::kUtf8, "caixa \xf0\x9f\x98\x80"},
        CasoNome{"windows_1252", "balc\xe3o", LeituraNome::kWindows1252, "balc\xc3\xa3o"},
        CasoNome{"windows_1252_euro_e_aspas", "\x80 \x93x\x94", LeituraNome::kWindows1252,
                 "\xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d"},
        // Overlong, surrogate, cut short: not UTF-8, so Windows-1252.
        CasoNome{"utf8_longo_demais", "a\xc0\xaf", LeituraNome::kWindows1252, "a\xc3\x80\xc2\xaf"},
        CasoNome{"utf8_cortado", "balc\xc3", LeituraNome::kWindows1252, "balc\xc3\x83"},
        CasoNome{"surrogate", "\xed\xa0\x80", LeituraNome::kWindows1252, "\xc3\xad\xc2\xa0\xe2\x82\xac"},
        CasoNome{"byte_indefinido", "caixa\x81", LeituraNome::kIlegivel, ""},
        CasoNome{"nul", std::string("cai\0xa", 6), LeituraNome::kIlegivel, ""}),
    [](const ::testing::TestParamInfo<CasoNome>& p) { return std::string(p.param.nome); });

// Line 8 wiped once the register holds what it needs.
TEST(ConfigLigacao, EsquecerApagaALinha8) {
  Configuracao c = ler_configuracao(std::string("1\n0\nCOM1\n4\n9600\n6\n5\npassword=segredo\ncaixa\n"));
  ASSERT_EQ(c.ligacao, "password=segredo");
  esquecer_ligacao(&c);
  EXPECT_TRUE(c.ligacao.empty());
  EXPECT_EQ(c.balcao, "caixa");
}

}  // namespace
