// The register in PostgreSQL and the shop's files (armazem_pg_transporte.h):
// a register and a journal imported and exported byte for byte, and
// written as the file register writes them once changed, in the file's
// own encoding; the list, totals and search on the database equal to the
// files'; the books checked on the database. A real server, as in
// armazem_pg_test.cpp.
#include "register/armazem_pg_transporte.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "register/armazem.h"
#include "register/armazem_pg.h"
#include "register/conferencia.h"
#include "register/diario.h"
#include "register/fecho.h"
#include "register/lista.h"
#include "register/procura.h"
#include "register/registo.h"
#include "register/selo.h"
#include "support/pg_register_fixture.h"
#include "support/sealed_journal.h"

namespace {

// The list, its total and the day close's totals on the database equal what
// the same register gives on the files (exported, then the file register's
// own list and totals), whether it begins with a heading, with a customer,
// or was started empty on the server: both pass over the register's first
// line. Long for its table: one row a case, the checks written once for all
// of them.
TEST_F(ArmazemPgTest, ListaETotaisComoNoFicheiro) {
  const struct {
    const char* nome;
    std::string registo;  // imported; "" : none, the cards registered here
    std::int64_t total;
    long cartoes;
  } casos[] = {
      {"heading first", "Estado#Cartao#Saldo#Nome#\r\n1#7#1.50#ANA#\r\n1#8#2.50#RUI#\r\n0#9#9.00#VELHO#\r\n",
       400, 2},
      {"a customer first", "1#7#1.50#ANA#\r\n1#8#2.50#RUI#\r\n1#9#9.00#EVA#\r\n", 1150, 2},
      {"heading alone", "Estado#Cartao#Saldo#Nome#\r\n", 0, 0},
      {"started empty on the server", "", 0, 2},
  };
  char antes[4096];
  ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(chdir(pasta_.c_str()), 0);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    a_.reset();
    sql("DROP SCHEMA public CASCADE");
    sql("CREATE SCHEMA public");
    a_ = abrir("balcao1");
    ASSERT_NE(a_, nullptr);
    std::string erro;
    if (!c.registo.empty()) {
      escrever_ficheiro("importar.dat", c.registo);
      ASSERT_TRUE(importar_ficheiros(*a_, "importar.dat", "", &erro)) << erro;
    } else {
      ASSERT_EQ(a_->registar(novo_op_id(), 7, "ANA").r, Resposta::kOk);
      ASSERT_EQ(a_->registar(novo_op_id(), 8, "RUI").r, Resposta::kOk);
    }
    std::int64_t total = 0;
    long cartoes = 0;
    ASSERT_TRUE(a_->saldos(&total, &cartoes));
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(cartoes, c.cartoes);
    std::remove(kFicheiroLista);
    ListaVista vista_base;
    ASSERT_NE(a_->listar(vista_base), ResultadoLista::kSemLigacao);
    const std::string lista_base = ler_ficheiro(kFicheiroLista);

    ASSERT_TRUE(exportar_ficheiros(*a_, kFicheiroRegisto, "diario_exportado.csv", &erro)) << erro;
    std::int64_t total_f = -1;
    long cartoes_f = -1;
    ASSERT_TRUE(saldos_ativos(&total_f, &cartoes_f));
    EXPECT_EQ(total_f, total);
    EXPECT_EQ(cartoes_f, cartoes);
    std::remove(kFicheiroLista);
    ListaVista vista_f;
    escrever_lista(vista_f);
    EXPECT_EQ(ler_ficheiro(kFicheiroLista), lista_base);
    // What the printed list gets is the same on both registers.
    EXPECT_EQ(vista_f.linhas, vista_base.linhas);
    EXPECT_EQ(vista_f.total_euros, vista_base.total_euros);
  }
  ASSERT_EQ(chdir(antes), 0);
}

// ---- Files ----

// A register with what hand edits leave: a heading, an annulled line, odd
// spacing and a tail, LF-only ends and a CR inside a line, a second record of one
// number, a name in Latin-1, names with ";" and '"', a last line left open.
const std::string kRegisto = std::string("Estado#Cartao#Saldo#Nome#\r\n") +
                             "1#100#12.50#Ana Sousa#\r\n"
                             "0#101#3.00#Anulado#\r\n"
                             "1#  102#  7.5#Rui;\"Z\xc3\xa9\"  #cauda extra#\n"
                             "1#103#0#Jo\xe3o\r\n"
                             "1#100#99.00#Ana Duplicada#\r\n"
                             "lixo\rsem estado\r\n"
                             "1#104#1.00#Ultima#";

std::string linha_de(long numero, const char* quando, Operacao op, int cartao, const char* nome,
                     std::optional<std::int64_t> montante, std::optional<std::int64_t> creditado,
                     std::optional<std::int64_t> antes, std::optional<std::int64_t> depois) {
  Movimento m;
  m.numero = numero;
  m.quando = quando;
  m.op = op;
  m.cartao = cartao;
  m.nome = nome;
  m.montante = montante;
  m.creditado = creditado;
  m.antes = antes;
  m.depois = depois;
  return linha_diario(m);
}

const std::string kDiario =
    std::string(kCabecalhoDiario) + "\r\n" +
    linha_de(1, "2026-12-01 10:00:00", Operacao::kRegisto, 100, "Ana Sousa", {}, {}, {}, 0) + "\r\n" +
    linha_de(2, "2026-12-01 10:05:00", Operacao::kCredito, 100, "Ana Sousa", 12500, 1250, 0, 1250) + "\r\n" +
    linha_de(4, "2026-12-01 10:06:00", Operacao::kRegisto, 102, "Rui;\"Z\xc3\xa9\"  ", {}, {}, {}, 0) + "\n" +
    linha_de(5, "2026-12-01 10:07:00", Operacao::kGaveta, 0, "", {}, {}, {}, {});

TEST_F(ArmazemPgTest, ImportarEExportarSemMudancasDaOsMesmosBytes) {
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  escrever_ficheiro(reg, kRegisto);
  escrever_ficheiro(dia, kDiario);
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*a_, reg, dia, &erro)) << erro;
  const std::string reg2 = pasta_ + "/saida.dat", dia2 = pasta_ + "/saida.csv";
  ASSERT_TRUE(exportar_ficheiros(*a_, reg2, dia2, &erro)) << erro;
  EXPECT_EQ(ler_ficheiro(reg2), kRegisto);
  EXPECT_EQ(ler_ficheiro(dia2), kDiario);

  // What the database read from it.
  Cliente c;
  ASSERT_EQ(a_->consultar(102, &c), Resposta::kOk);
  EXPECT_EQ(c.saldo, 750);
  EXPECT_EQ(c.nome, "Rui;\"Z\xc3\xa9\"  ");
  ASSERT_EQ(a_->consultar(100, &c), Resposta::kOk);
  EXPECT_EQ(c.saldo, 1250);  // the first record of the number
  EXPECT_EQ(a_->consultar(101, &c), Resposta::kNaoEncontrado);
  std::vector<Movimento> v = linhas();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[3].op, Operacao::kGaveta);

  // A second import is refused: it would mix two registers.
  EXPECT_FALSE(importar_ficheiros(*a_, reg, dia, &erro));
  EXPECT_NE(erro.find("ja tem"), std::string::npos) << erro;
  EXPECT_EQ(sql("SELECT count(*) FROM cartoes"), "8");
}

// A counter's first day close on the database starts after the last FECHO
// of the journal imported from the files, whichever counter the imported
// lines were given (a counter named otherwise than at the import, or a
// second counter); once it has closed on the database, after its own. The
// shop's period likewise.
TEST_F(ArmazemPgTest, PrimeiroFechoNaBaseComecaDepoisDoUltimoFechoImportado) {
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  escrever_ficheiro(reg, kRegisto);
  escrever_ficheiro(
      dia, kDiario + "\r\n" + linha_de(6, "2026-12-01 20:00:00", Operacao::kFecho, 0, "", {}, {}, {}, {}) +
               "\r\n" + linha_de(7, "2026-12-02 09:00:00", Operacao::kGaveta, 0, "", {}, {}, {}, {}) +
               "\r\n");
  auto importado = abrir("maquina-da-loja");
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*importado, reg, dia, &erro)) << erro;
  auto outro = abrir("balcao2");
  ASSERT_EQ(a_->pagar(novo_op_id(), 100, 250).r, Resposta::kOk);     // 8
  ASSERT_EQ(outro->pagar(novo_op_id(), 100, 100).r, Resposta::kOk);  // 9

  const auto numeros = [](const std::vector<Movimento>& l) {
    std::vector<long> n;
    for (const Movimento& m : l) n.push_back(m.numero);
    return n;
  };
  std::vector<Movimento> p;
  ASSERT_TRUE(a_->periodo(true, &p)) << a_->ultimo_erro();
  EXPECT_EQ(numeros(p), (std::vector<long>{8}));  // never 1 to 5, closed on the files
  ASSERT_TRUE(a_->periodo_loja(&p)) << a_->ultimo_erro();
  EXPECT_EQ(numeros(p), (std::vector<long>{7, 8, 9}));
  ASSERT_TRUE(importado->periodo(true, &p));
  EXPECT_EQ(numeros(p), (std::vector<long>{7}));
  long estorno = -1;
  ASSERT_TRUE(a_->estorno_de(8, &estorno));
  EXPECT_EQ(estorno, 0);

  ASSERT_EQ(a_->anotar(novo_op_id(), Operacao::kFecho, 0, 0).r, Resposta::kOk);      // 10
  ASSERT_EQ(outro->anotar(novo_op_id(), Operacao::kGaveta, 0, 0).r, Resposta::kOk);  // 11
  ASSERT_TRUE(a_->periodo(true, &p));
  EXPECT_TRUE(p.empty()) << numeros(p).size();
  ASSERT_TRUE(a_->periodo_loja(&p));
  EXPECT_EQ(numeros(p), (std::vector<long>{11}));
  ASSERT_TRUE(outro->periodo(true, &p));
  EXPECT_EQ(numeros(p), (std::vector<long>{9, 11}));  // another counter's close is not its own

  // The reversal a reprint names: the ESTORNO line that refers to it.
  Recusa porque = Recusa::kErroLeitura;
  const Feito e = outro->estornar(novo_op_id(), &porque);  // of 9
  ASSERT_EQ(e.r, Resposta::kOk) << outro->ultimo_erro();
  ASSERT_TRUE(a_->estorno_de(9, &estorno));
  EXPECT_EQ(estorno, e.numero);
  ASSERT_TRUE(a_->estorno_de(8, &estorno));
  EXPECT_EQ(estorno, 0);
}

// The import streams its rows in COPY's text format, where a backslash, a
// tab or a line end would otherwise end or change a field.
TEST_F(ArmazemPgTest, ImportarGuardaUmBalcaoComBarraTabEFimDeLinha) {
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  escrever_ficheiro(reg, kRegisto);
  escrever_ficheiro(dia, kDiario);
  const std::string balcao = "caixa\\1\t\"N\"\r\n\\N";
  auto b = abrir(balcao);
  ASSERT_NE(b, nullptr);
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*b, reg, dia, &erro)) << erro;
  EXPECT_EQ(
      sql("SELECT count(*) FROM diario WHERE balcao = 'caixa\\1' || chr(9) || '\"N\"' || chr(13) || chr(10) "
          "|| '\\N'"),
      "4");
  std::vector<Movimento> v;
  ASSERT_TRUE(b->periodo(true, &v)) << b->ultimo_erro();
  EXPECT_EQ(v.size(), 4u);
  const std::string reg2 = pasta_ + "/saida.dat", dia2 = pasta_ + "/saida.csv";
  ASSERT_TRUE(exportar_ficheiros(*b, reg2, dia2, &erro)) << erro;
  EXPECT_EQ(ler_ficheiro(reg2), kRegisto);
  EXPECT_EQ(ler_ficheiro(dia2), kDiario);
}

TEST_F(ArmazemPgTest, ExportarDepoisDeMudancasEscreveComoORegistoEmFicheiro) {
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  escrever_ficheiro(reg, kRegisto);
  escrever_ficheiro(dia, kDiario);
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*a_, reg, dia, &erro)) << erro;
  ASSERT_EQ(a_->creditar(novo_op_id(), 100, 1000, 100).depois, 1350);
  ASSERT_EQ(a_->pagar(novo_op_id(), 102, 250).depois, 500);
  ASSERT_EQ(a_->anular(novo_op_id(), 104).r, Resposta::kOk);
  ASSERT_EQ(a_->registar(novo_op_id(), 105, "Novo;\"").r, Resposta::kOk);
  ASSERT_TRUE(exportar_ficheiros(*a_, reg, dia, &erro)) << erro;

  // Every line CR LF (a rewrite of the file makes them so), the changed
  // lines as the amount screen writes them, the new card at the end.
  const std::string esperado = std::string("Estado#Cartao#Saldo#Nome#\r\n") +
                               "1#100#13.50#Ana Sousa#\r\n"
                               "0#101#3.00#Anulado#\r\n"
                               "1#102#5.00#Rui;\"Z\xc3\xa9\"  #cauda extra#\r\n"
                               "1#103#0#Jo\xe3o\r\n"
                               "1#100#99.00#Ana Duplicada#\r\n"
                               "lixo\rsem estado\r\n"
                               "0#104#1.00#Ultima#\r\n"
                               "1#105#0#Novo;\"#\r\n";
  EXPECT_EQ(ler_ficheiro(reg), esperado);
  const char* q = "2026-12-16 09:00:00";
  // The imported lines as they were; the new ones sealed, the chain starting
  // at the first of them.
  const std::string diario_esperado =
      sealed(kDiario + "\r\n",
             linha_de(6, q, Operacao::kCredito, 100, "Ana Sousa", 1000, 100, 1250, 1350) + "\r\n" +
                 linha_de(7, q, Operacao::kPagamento, 102, "Rui;\"Z\xc3\xa9\"  ", 250, {}, 750, 500) +
                 "\r\n" + linha_de(8, q, Operacao::kAnulacao, 104, "Ultima", {}, {}, 100, 100) + "\r\n" +
                 linha_de(9, q, Operacao::kRegisto, 105, "Novo;\"", {}, {}, {}, 0) + "\r\n");
  EXPECT_EQ(ler_ficheiro(dia), diario_esperado);

  // The journal exported reads back as the database's lines.
  std::istringstream in(ler_ficheiro(dia));
  std::string l;
  std::vector<long> lidos;
  Movimento m;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (ler_movimento(l, &m)) lidos.push_back(m.numero);
  }
  EXPECT_EQ(lidos, (std::vector<long>{1, 2, 4, 5, 6, 7, 8, 9}));
}

// Names in UTF-8 in the database, back in the file's own bytes: a register
// in Windows-1252 and one in UTF-8, each imported, changed (a credit, a
// new accented name) and exported.
struct CasoCodificacao {
  const char* nome;
  std::string joao;  // "JOÃO" as the file holds it
  std::string novo;  // "JÉ" as the file gets it
};

class NomesPg : public ArmazemPgTest, public ::testing::WithParamInterface<CasoCodificacao> {};

TEST_P(NomesPg, ImportarEExportarNaCodificacaoDoFicheiro) {
  const CasoCodificacao& c = GetParam();
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  const std::string registo = "Estado#Cartao#Saldo#Nome#\r\n1#1#10.00#" + c.joao + "#\r\n1#2#2.00#ANA#\r\n";
  escrever_ficheiro(reg, registo);
  escrever_ficheiro(dia, std::string(kCabecalhoDiario) + "\r\n");
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*a_, reg, dia, &erro)) << erro;
  // UTF-8 in the database, whatever the file held.
  EXPECT_EQ(sql("SELECT encode(nome, 'hex') FROM cartoes WHERE cartao = 1"), "4a4fc3834f");
  Cliente cl;
  ASSERT_EQ(a_->consultar(1, &cl), Resposta::kOk);
  EXPECT_EQ(cl.nome, "JO\xc3\x83O");
  // Unchanged: byte for byte.
  ASSERT_TRUE(exportar_ficheiros(*a_, pasta_ + "/r1.dat", pasta_ + "/d1.csv", &erro)) << erro;
  EXPECT_EQ(ler_ficheiro(pasta_ + "/r1.dat"), registo);

  ASSERT_EQ(a_->creditar(novo_op_id(), 1, 2000, 100).depois, 1100);
  ASSERT_EQ(a_->registar(novo_op_id(), 3, "J\xc3\x89").r, Resposta::kOk);
  ASSERT_TRUE(exportar_ficheiros(*a_, reg, dia, &erro)) << erro;
  // The changed line keeps its name's bytes; the new name in the file's
  // encoding; the journal's new lines name them so too.
  EXPECT_EQ(ler_ficheiro(reg), "Estado#Cartao#Saldo#Nome#\r\n1#1#11.00#" + c.joao +
                                   "#\r\n1#2#2.00#ANA#\r\n1#3#0#" + c.novo + "#\r\n");
  const char* q = "2026-12-16 09:00:00";
  EXPECT_EQ(ler_ficheiro(dia),
            sealed(std::string(kCabecalhoDiario) + "\r\n",
                   linha_de(1, q, Operacao::kCredito, 1, c.joao.c_str(), 2000, 100, 1000, 1100) + "\r\n" +
                       linha_de(2, q, Operacao::kRegisto, 3, c.novo.c_str(), {}, {}, {}, 0) + "\r\n"));
  // Sealed as exported: the database and its files check the same.
  Conferencia conf;
  ASSERT_TRUE(conferir_base(*a_, &conf)) << a_->ultimo_erro();
  std::vector<std::string> ditos;
  EXPECT_TRUE(relatorio(conf, &ditos));
  EXPECT_EQ(ditos, std::vector<std::string>{"Diario e registo conferem (2 linhas seladas)"});
  // The search finds it without its accent.
  std::vector<Cliente> achados;
  ASSERT_TRUE(a_->procurar("joao", &achados));
  ASSERT_EQ(achados.size(), 1u);
  EXPECT_EQ(achados[0].cartao, 1);
}

INSTANTIATE_TEST_SUITE_P(Codificacoes, NomesPg,
                         ::testing::Values(CasoCodificacao{"windows1252", "JO\xc3O", "J\xc9"},
                                           CasoCodificacao{"utf8", "JO\xc3\x83O", "J\xc3\x89"}),
                         [](const ::testing::TestParamInfo<CasoCodificacao>& p) {
                           return std::string(p.param.nome);
                         });

TEST_F(ArmazemPgTest, ExportarSemImportarComecaODiarioPeloCabecalho) {
  ASSERT_EQ(a_->registar(novo_op_id(), 1, "Ana").r, Resposta::kOk);
  std::string erro;
  ASSERT_TRUE(exportar_ficheiros(*a_, pasta_ + "/r.dat", pasta_ + "/d.csv", &erro)) << erro;
  // A register started on the server has its heading first, as a file.
  EXPECT_EQ(ler_ficheiro(pasta_ + "/r.dat"), "Estado#Cartao#Saldo#Nome#\r\n1#1#0#Ana#\r\n");
  // A journal started on the server with the seal: the heading names it.
  EXPECT_EQ(ler_ficheiro(pasta_ + "/d.csv"),
            sealed("", std::string(kCabecalhoDiario) + "\r\n" +
                           linha_de(1, "2026-12-16 09:00:00", Operacao::kRegisto, 1, "Ana", {}, {}, {}, 0) +
                           "\r\n"));
}

// verificar on the database: the seals of its rows as the exported journal
// holds them, a row changed on the server caught by its line, and a
// balance changed on the server caught by its card; the exported files
// check the same way.
TEST_F(ArmazemPgTest, ConferirApanhaOQueMudouNaBase) {
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  escrever_ficheiro(reg, kRegisto);
  escrever_ficheiro(dia, kDiario);
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*a_, reg, dia, &erro)) << erro;
  ASSERT_EQ(a_->creditar(novo_op_id(), 100, 1000, 100).depois, 1350);
  ASSERT_EQ(a_->pagar(novo_op_id(), 102, 250).depois, 500);
  const Feito fecho = a_->anotar(novo_op_id(), Operacao::kFecho, nullptr);
  ASSERT_EQ(fecho.r, Resposta::kOk);
  EXPECT_TRUE(e_selo(fecho.selo)) << fecho.selo;
  const auto ditos = [&] {
    Conferencia c;
    EXPECT_TRUE(conferir_base(*a_, &c)) << a_->ultimo_erro();
    std::vector<std::string> l;
    relatorio(c, &l);
    return l;
  };
  // Imported lines 1 to 5 (the heading and four operations), then three sealed.
  EXPECT_EQ(ditos(),
            std::vector<std::string>{"Diario e registo conferem (3 linhas seladas, selo desde a linha 6)"});
  ASSERT_TRUE(exportar_ficheiros(*a_, reg, dia, &erro)) << erro;
  char antes[4096];
  ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(chdir(pasta_.c_str()), 0);
  ASSERT_EQ(std::rename("diario.csv", kFicheiroDiario), 0);
  Conferencia nos_ficheiros;
  const Status lido = conferir_ficheiros(&nos_ficheiros);
  ASSERT_EQ(chdir(antes), 0);
  ASSERT_TRUE(lido.ok()) << lido.message();
  EXPECT_EQ(nos_ficheiros.selos.seladas, 3);
  EXPECT_EQ(nos_ficheiros.selos.quebra, Quebra::kNenhuma);
  EXPECT_TRUE(nos_ficheiros.diferencas.empty());

  sql("UPDATE diario SET montante = 99900 WHERE numero = 7");
  EXPECT_EQ(ditos(),
            (std::vector<std::string>{"Diario: linha 7 (operacao 7): selo nao confere, linha alterada",
                                      "Diario e registo nao conferem"}));
  sql("UPDATE diario SET montante = 250 WHERE numero = 7");
  sql("UPDATE cartoes SET saldo = 5000 WHERE cartao = 100 AND ativo");
  EXPECT_EQ(ditos(),
            (std::vector<std::string>{"Cartao 100: saldo no registo 50.00, no diario 13.50 (operacao 6)",
                                      "Diario e registo nao conferem"}));
}

TEST_F(ArmazemPgTest, ProcurarAchaOQueAProcuraNoFicheiroAcha) {
  using namespace std::string_literals;
  escrever_ficheiro(
      pasta_ + "/data_cliente.dat",
      kRegisto + "\r\n1#106#2.00#Ana\0Escondida#\r\n1#107#1.00##\r\n1#108#1#\0Fim#\r\n1#0#5#Zero#\r\n"s);
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*a_, pasta_ + "/data_cliente.dat", "", &erro)) << erro;
  char antes[4096];
  ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(chdir(pasta_.c_str()), 0);
  for (const std::string texto : {"", "Ana", "a", "Rui;", "\"", "\xe3", "Escondida", "Fim", "nada", "#"}) {
    SCOPED_TRACE("\"" + texto + "\"");
    std::vector<std::pair<std::string, int>> ficheiro, base;
    // The names as characters: the database holds them in UTF-8, the file
    // as it was written (Jo\xe3o in Windows-1252).
    ASSERT_TRUE(procurar_nomes(texto, [&](std::string_view nome, int cartao) {
                  ficheiro.emplace_back(charset::to_utf8(nome), cartao);
                }).ok());
    std::vector<Cliente> achados;
    ASSERT_TRUE(a_->procurar(texto, &achados)) << a_->ultimo_erro();
    for (const Cliente& c : achados) base.emplace_back(charset::to_utf8(c.nome), c.cartao);
    EXPECT_EQ(base, ficheiro);
  }
  ASSERT_EQ(chdir(antes), 0);
}

}  // namespace
