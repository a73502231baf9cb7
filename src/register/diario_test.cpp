// The journal on real files in a temporary working directory: its line
// format (read back by Python's csv module too), numbering across restarts,
// appends that fail at any file call, the take-back of a line whose commit
// failed, the start-up check of what a crash left, and the backward reader
// over lines that straddle its blocks.
#include "register/diario.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "platform/status.h"
#include "register/estorno.h"
#include "register/registo.h"
#include "register/selo.h"
#include "support/file_faults.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/sealed_journal.h"
#include "support/workdir_test.h"

namespace {

const std::string kCab = std::string(kCabecalhoDiario) + "\r\n";

// The bytes the terminal appends for `linhas` (as before the seal) to the
// journal `antes`: the lines sealed.
std::string apos(const std::string& antes, const std::string& linhas) {
  return sealed(antes, linhas).substr(antes.size());
}

Movimento credito(int cartao, const std::string& nome, std::int64_t montante, std::int64_t creditado,
                  std::int64_t antes) {
  Movimento m;
  m.op = Operacao::kCredito;
  m.cartao = cartao;
  m.nome = nome;
  m.montante = montante;
  m.creditado = creditado;
  m.antes = antes;
  m.depois = antes + creditado;
  return m;
}

class Diario : public WorkdirTest {
 protected:
  FixedClock relogio_;
};

TEST(DiarioLinha, FieldsAsTheRegisterWritesMoneyAndQuotedAsCsvDoes) {
  struct Caso {
    const char* nome;
    Movimento m;
    const char* linha;
  };
  Movimento c = credito(57, "ANA SILVA", 2000, 100, 1000);
  c.numero = 12;
  c.quando = "2026-12-16 09:00:00";
  Movimento p;
  p.numero = 13;
  p.quando = "2026-12-16 09:01:00";
  p.op = Operacao::kPagamento;
  p.cartao = 57;
  p.nome = "RUI; \"O GRANDE\"";
  p.montante = 2500;
  p.antes = 1100;
  p.depois = 0;
  Movimento e;
  e.numero = 14;
  e.quando = "2026-12-16 09:02:00";
  e.op = Operacao::kEstorno;
  e.refere = 13;
  e.cartao = 57;
  e.nome = "\"";
  e.antes = 0;
  e.depois = 1100;
  Movimento g;
  g.numero = 15;
  g.quando = "2026-12-16 09:03:00";
  g.op = Operacao::kGaveta;
  const Caso casos[] = {
      {"credit", c, "12;2026-12-16 09:00:00;CREDITO;;57;ANA SILVA;20.00;1.00;10.00;11.00"},
      {"payment, name with ; and quotes", p,
       "13;2026-12-16 09:01:00;PAGAMENTO;;57;\"RUI; \"\"O GRANDE\"\"\";25.00;;11.00;0.00"},
      {"reversal, name a lone quote", e, "14;2026-12-16 09:02:00;ESTORNO;13;57;\"\"\"\";;;0.00;11.00"},
      {"drawer", g, "15;2026-12-16 09:03:00;GAVETA;;;;;;;"},
  };
  for (const Caso& k : casos) {
    EXPECT_EQ(linha_diario(k.m), k.linha) << k.nome;
    Movimento lido;
    ASSERT_TRUE(ler_movimento(k.linha, &lido)) << k.nome;
    EXPECT_EQ(linha_diario(lido), k.linha) << k.nome;
    EXPECT_EQ(lido.nome, k.m.nome) << k.nome;
    EXPECT_EQ(lido.antes, k.m.antes) << k.nome;
    EXPECT_EQ(lido.depois, k.m.depois) << k.nome;
    EXPECT_EQ(lido.refere, k.m.refere) << k.nome;
  }
}

TEST(DiarioLinha, WhatNoJournalWritesIsNoLine) {
  for (const char* l :
       {kCabecalhoDiario, "", "1;2026-12-16 09:00:00;CREDITO;;57;ANA;20.00;1.00;10.00",
        "0;2026-12-16 09:00:00;GAVETA;;;;;;;", "x;2026-12-16 09:00:00;GAVETA;;;;;;;",
        "1;2026-12-16 09:00:00;OUTRA;;;;;;;", "1;2026-12-16 09:00:00;CREDITO;;57;ANA;20;1.00;10.00;11.00",
        "1;2026-12-16 09:00:00;CREDITO;;57;\"ANA;20.00;1.00;10.00;11.00"}) {
    Movimento m;
    EXPECT_FALSE(ler_movimento(l, &m)) << l;
  }
}

TEST_F(Diario, NewJournalGetsItsHeadingAndNumbersGoOnAfterARestart) {
  Movimento a = credito(57, "ANA", 2000, 100, 1000);
  ASSERT_TRUE(acrescentar_ao_diario(&a).ok());
  relogio_.advance_seconds(61);
  Movimento b;
  b.op = Operacao::kGaveta;
  ASSERT_TRUE(acrescentar_ao_diario(&b).ok());
  EXPECT_EQ(a.numero, 1);
  EXPECT_EQ(b.numero, 2);
  EXPECT_EQ(read_file(kFicheiroDiario),
            sealed("", kCab + "1;2026-12-16 09:00:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n"
                              "2;2026-12-16 09:01:01;GAVETA;;;;;;;\r\n"));
  // A restart: nothing kept in memory; the number comes from the file.
  reset_globals();
  EXPECT_TRUE(verificar_diario().empty());
  Movimento c;
  c.op = Operacao::kFecho;
  ASSERT_TRUE(acrescentar_ao_diario(&c).ok());
  EXPECT_EQ(c.numero, 3);
}

TEST_F(Diario, AJournalWithoutAWayToWriteRefusesAndStaysAsItWas) {
  Movimento a = credito(57, "ANA", 2000, 100, 1000);
  ASSERT_TRUE(acrescentar_ao_diario(&a).ok());
  const std::string antes = read_file(kFicheiroDiario);
  struct Caso {
    const char* nome;
    files::Call call;
    long n;
    int erro;
  };
  const Caso casos[] = {
      {"open", files::Call::kOpen, 1, EROFS},
      {"stat", files::Call::kStat, 1, EIO},
      {"read", files::Call::kPread, 1, EIO},
      {"write", files::Call::kWrite, 1, ENOSPC},
      {"short write then full", files::Call::kWrite, 2, ENOSPC},
      {"fsync", files::Call::kFsync, 1, EIO},
      {"close", files::Call::kClose, 3, EIO},
  };
  for (const Caso& c : casos) {
    FaultyFiles faults;
    faults.cap_transfers(10);  // the line takes several writes
    faults.fail(c.call, c.n, c.erro);
    files::use_calls(&faults.table());
    Movimento b;
    b.op = Operacao::kGaveta;
    const bool ok = acrescentar_ao_diario(&b).ok();
    files::use_calls(nullptr);
    if (c.call == files::Call::kClose) {
      // Which close is the third depends on the reads before it: what
      // matters is that a refused line leaves nothing behind.
      if (ok) {
        ASSERT_TRUE(retirar_do_diario().ok());
        EXPECT_EQ(read_file(kFicheiroDiario), antes) << c.nome;
        continue;
      }
    }
    EXPECT_FALSE(ok) << c.nome;
    EXPECT_EQ(read_file(kFicheiroDiario), antes) << c.nome;
    EXPECT_FALSE(corte_pendente_no_diario()) << c.nome;
  }
}

TEST_F(Diario, ALineWhoseCommitFailedIsTakenBackAndAFailedCutIsMadeBeforeTheNextLine) {
  Movimento a = credito(57, "ANA", 2000, 100, 1000);
  ASSERT_TRUE(acrescentar_ao_diario(&a).ok());
  const std::string um = read_file(kFicheiroDiario);
  Movimento b = credito(57, "ANA", 1000, 50, 1100);
  ASSERT_TRUE(acrescentar_ao_diario(&b).ok());
  ASSERT_TRUE(retirar_do_diario().ok());
  EXPECT_EQ(read_file(kFicheiroDiario), um);

  // The cut fails: the line stays for now, and the next append cuts it
  // first, then refuses while the cut still fails.
  ASSERT_TRUE(acrescentar_ao_diario(&b).ok());
  {
    FaultyFiles faults;
    faults.fail_from(files::Call::kFtruncate, 1, EIO);
    files::use_calls(&faults.table());
    EXPECT_FALSE(retirar_do_diario().ok());
    Movimento c;
    c.op = Operacao::kGaveta;
    EXPECT_FALSE(acrescentar_ao_diario(&c).ok());
    files::use_calls(nullptr);
  }
  EXPECT_TRUE(corte_pendente_no_diario());
  Movimento c;
  c.op = Operacao::kGaveta;
  ASSERT_TRUE(acrescentar_ao_diario(&c).ok());
  EXPECT_EQ(c.numero, 2);
  EXPECT_EQ(read_file(kFicheiroDiario), sealed(um, "2;2026-12-16 09:00:00;GAVETA;;;;;;;\r\n"));
}

// repor_diario(), which every test's reset calls, forgets both what a
// take-back would cut and a cut left pending, and touches no file: the
// journal keeps the line, which no later take-back or append cuts.
TEST_F(Diario, ReporDiarioForgetsTheTakeBackAndAPendingCut) {
  for (const bool pendente : {false, true}) {
    SCOPED_TRACE(pendente ? "a cut pending" : "a line to take back");
    std::remove(kFicheiroDiario);
    Movimento a = credito(57, "ANA", 2000, 100, 1000);
    ASSERT_TRUE(acrescentar_ao_diario(&a).ok());
    if (pendente) {
      FaultyFiles faults;
      faults.fail_from(files::Call::kFtruncate, 1, EIO);
      files::use_calls(&faults.table());
      EXPECT_FALSE(retirar_do_diario().ok());
      files::use_calls(nullptr);
      EXPECT_TRUE(corte_pendente_no_diario());
    }
    const std::string escrito = read_file(kFicheiroDiario);
    diario_selado = false;  // as the seal's benchmark leaves it
    repor_diario();
    EXPECT_TRUE(diario_selado);
    EXPECT_FALSE(corte_pendente_no_diario());
    EXPECT_TRUE(retirar_do_diario().ok());
    EXPECT_EQ(read_file(kFicheiroDiario), escrito);
    Movimento g;
    g.op = Operacao::kGaveta;
    ASSERT_TRUE(acrescentar_ao_diario(&g).ok());
    EXPECT_EQ(g.numero, 2);
    EXPECT_EQ(g.selo.size(), kTamanhoSelo) << "a line appended after the reset is sealed";
    concluir_no_diario();
  }
}

// The register committed as a commit makes it: a new file renamed over it.
void committed_register(const std::string& bytes) {
  write_file("novo", bytes);
  ASSERT_EQ(std::rename("novo", kFicheiroRegisto), 0);
}

// What a stop in the middle of an operation leaves, and what the start-up
// check makes of it: the operation's mark alone says which line is its own
// and whether its commit was made. Longer than most: each step stands on the
// files the steps before it left, so they stay one test.
TEST_F(Diario, StartUpTakesBackOnlyTheOperationItsMarkNames) {
  const std::string l1 = "1;2026-12-16 09:00:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n";
  // Appended to a journal from before the seal: sealed, the chain starting there.
  const std::string l2 = apos(kCab + l1, "2;2026-12-16 09:00:00;PAGAMENTO;;57;ANA;5.00;;11.00;6.00\r\n");
  const std::string g2 = apos(kCab + l1, "2;2026-12-16 09:00:00;GAVETA;;;;;;;\r\n");
  Movimento pagamento;
  pagamento.op = Operacao::kPagamento;
  pagamento.cartao = 57;
  pagamento.nome = "ANA";
  pagamento.montante = 500;
  pagamento.antes = 1100;
  pagamento.depois = 600;
  Movimento gaveta;
  gaveta.op = Operacao::kGaveta;
  struct Caso {
    const char* nome;
    std::string diario;  // before the operation ("" none)
    Movimento m;
    // After the line was appended: what else the stop left (the register
    // committed, the line cut short...).
    std::function<void()> depois_da_linha;
    std::string diario_final;
    std::vector<std::string> ditos;
  };
  const std::string reg_antes = "H\r\n1#57#11.00#ANA#\r\n";
  const std::string reg_depois = "H\r\n1#57#6.00#ANA#\r\n";
  const std::string cortada = kCab + l1 + l2.substr(0, 20);
  const Caso casos[] = {
      {"line appended, register not committed",
       kCab + l1,
       pagamento,
       [] {},
       kCab + l1,
       {"Diario de operacoes: operacao 2 (PAGAMENTO, cartao 57) nao chegou ao registo e foi retirada"}},
      {"line appended, register committed",
       kCab + l1,
       pagamento,
       [&] { committed_register(reg_depois); },
       kCab + l1 + l2,
       {}},
      {"committed, then the line lost its LF",
       kCab + l1,
       pagamento,
       [&] {
         committed_register(reg_depois);
         write_file(kFicheiroDiario, kCab + l1 + l2.substr(0, l2.size() - 1));
       },
       kCab + l1 + l2,
       {"Diario de operacoes: operacao 2 sem fim de linha; fim de linha acrescentado"}},
      {"half a line, register not committed",
       kCab + l1,
       pagamento,
       [&] { write_file(kFicheiroDiario, cortada); },
       kCab + l1,
       {"Diario de operacoes: linha incompleta no fim removida (paragem a meio de uma escrita)"}},
      {"half a heading of a new journal",
       "",
       pagamento,
       [&] { write_file(kFicheiroDiario, kCab.substr(0, 10)); },
       "",
       {"Diario de operacoes: linha incompleta no fim removida (paragem a meio de uma escrita)"}},
      {"a register brought back from a copy the same way",
       kCab + l1,
       pagamento,
       [&] { committed_register(reg_antes); },
       kCab + l1 + l2,
       {"Registo e diario nao conferem: operacao 2"}},
      {"the journal cut by hand before the line",
       kCab + l1,
       pagamento,
       [&] { write_file(kFicheiroDiario, kCab); },
       kCab,
       {"Diario de operacoes: operacao 2 interrompida, mas o diario mudou depois; deixado como esta"}},
      {"a drawer whose line is whole", kCab + l1, gaveta, [] {}, kCab + l1 + g2, {}},
      {"a drawer cut short",
       kCab + l1,
       gaveta,
       [&] { write_file(kFicheiroDiario, kCab + l1 + g2.substr(0, 12)); },
       kCab + l1,
       {"Diario de operacoes: linha incompleta no fim removida (paragem a meio de uma escrita)"}},
      {"a drawer without its LF",
       kCab + l1,
       gaveta,
       [&] { write_file(kFicheiroDiario, kCab + l1 + g2.substr(0, g2.size() - 1)); },
       kCab + l1 + g2,
       {"Diario de operacoes: operacao 2 sem fim de linha; fim de linha acrescentado"}},
  };
  for (const Caso& c : casos) {
    reset_globals();
    std::remove(kFicheiroDiario);
    std::remove(kFicheiroPendente);
    if (!c.diario.empty()) write_file(kFicheiroDiario, c.diario);
    write_file(kFicheiroRegisto, reg_antes);
    Movimento m = c.m;
    // The drawer's mark is emptied with its line: a stop before that is
    // made by keeping a copy of it.
    std::string marca;
    {
      FaultyFiles espia;
      espia.after = [&](files::Call k, long) {
        if (k == files::Call::kFsync && file_exists(kFicheiroPendente) && marca.empty()) {
          marca = read_file(kFicheiroPendente);
        }
      };
      files::use_calls(&espia.table());
      const bool ok = acrescentar_ao_diario(&m).ok();
      files::use_calls(nullptr);
      ASSERT_TRUE(ok) << c.nome;
    }
    ASSERT_FALSE(marca.empty()) << c.nome;
    write_file(kFicheiroPendente, marca);
    c.depois_da_linha();
    // The next start: nothing kept in memory.
    reset_globals();
    EXPECT_EQ(verificar_diario(), c.ditos) << c.nome;
    EXPECT_EQ(read_file(kFicheiroDiario), c.diario_final) << c.nome;
    EXPECT_EQ(read_file(kFicheiroPendente), "") << c.nome;
    // And the one after it has nothing of the operation left to do.
    reset_globals();
    std::vector<std::string> de_novo;
    for (const std::string& d : c.ditos) {
      if (d.rfind("Registo e diario", 0) == 0) de_novo.push_back(d);
    }
    EXPECT_EQ(verificar_diario(), de_novo) << c.nome;
    EXPECT_EQ(read_file(kFicheiroDiario), c.diario_final) << c.nome;
  }
}

// A mark cut short while it was written (its line never was) is no
// operation: nothing is cut, and it is emptied.
TEST_F(Diario, AMarkCutShortNamesNothing) {
  const std::string diario = kCab + "1;2026-12-16 09:00:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n";
  write_file(kFicheiroRegisto, "H\r\n1#57#11.00#ANA#\r\n");
  write_file(kFicheiroDiario, diario);
  Movimento m = credito(57, "ANA", 500, 25, 1100);
  ASSERT_TRUE(acrescentar_ao_diario(&m).ok());
  const std::string marca = read_file(kFicheiroPendente);
  ASSERT_GT(marca.size(), 40u);
  for (const std::size_t n :
       {std::size_t{0}, std::size_t{1}, std::size_t{20}, marca.size() / 2, marca.size() - 1}) {
    reset_globals();
    write_file(kFicheiroDiario, diario);
    write_file(kFicheiroPendente, marca.substr(0, n));
    EXPECT_TRUE(verificar_diario().empty()) << n;
    EXPECT_EQ(read_file(kFicheiroDiario), diario) << n;
    EXPECT_EQ(read_file(kFicheiroPendente), "") << n;
  }
}

// The mark's life in one run: written before the line, kept while the
// commit may still come, emptied once the operation is done either way.
TEST_F(Diario, TheMarkLastsFromTheLineToTheCommit) {
  write_file(kFicheiroRegisto, "H\r\n1#57#11.00#ANA#\r\n");
  Movimento a = credito(57, "ANA", 2000, 100, 1000);
  ASSERT_TRUE(acrescentar_ao_diario(&a).ok());
  EXPECT_NE(read_file(kFicheiroPendente), "");
  concluir_no_diario();
  EXPECT_EQ(read_file(kFicheiroPendente), "");
  Movimento b = credito(57, "ANA", 2000, 100, 1100);
  ASSERT_TRUE(acrescentar_ao_diario(&b).ok());
  EXPECT_NE(read_file(kFicheiroPendente), "");
  ASSERT_TRUE(retirar_do_diario().ok());
  EXPECT_EQ(read_file(kFicheiroPendente), "");
  Movimento g;
  g.op = Operacao::kGaveta;
  ASSERT_TRUE(acrescentar_ao_diario(&g).ok());
  EXPECT_EQ(read_file(kFicheiroPendente), "");
  EXPECT_EQ(g.numero, 2);
}

// What the start-up finds when no operation of the previous run was left
// unfinished: every complete line stays exactly as it is, whatever the
// register says. A register older or newer than its journal is said, and
// both files are left alone; the next number follows every number the
// journal holds. Longer than most: each step stands on the files the steps
// before it left, so they stay one test.
TEST_F(Diario, StartUpNeverChangesOrRemovesACompleteLine) {
  const std::string l1 = "1;2026-12-16 09:00:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00";
  const std::string l2 = "2;2026-12-16 09:01:00;PAGAMENTO;;57;ANA;5.00;;11.00;6.00";
  const std::string cab = kCabecalhoDiario;
  const std::string anulacao = "2;2026-12-16 09:01:00;ANULACAO;;57;ANA;;;11.00;11.00";
  struct Caso {
    const char* nome;
    std::string diario;
    std::string registo;
    std::string depois;
    std::vector<std::string> ditos;
    long seguinte;  // the number the next line gets
  };
  const std::string nao_conferem_2 = "Registo e diario nao conferem: operacao 2";
  const Caso casos[] = {
      {"whole and in the register",
       kCab + l1 + "\r\n" + l2 + "\r\n",
       "H\r\n1#57#6.00#ANA#\r\n",
       kCab + l1 + "\r\n" + l2 + "\r\n",
       {},
       3},
      {"lines ending in CR alone",
       cab + "\r" + l1 + "\r" + l2 + "\r",
       "H\r\n1#57#6.00#ANA#\r\n",
       cab + "\r" + l1 + "\r" + l2 + "\r",
       {},
       3},
      {"lines ending in CR alone, the last one without",
       cab + "\r" + l1 + "\r" + l2,
       "H\r\n1#57#6.00#ANA#\r\n",
       cab + "\r" + l1 + "\r" + l2 + "\r",
       {"Diario de operacoes: operacao 2 sem fim de linha; fim de linha acrescentado"},
       3},
      {"a whole last line without CR LF",
       kCab + l1 + "\r\n" + l2,
       "H\r\n1#57#6.00#ANA#\r\n",
       kCab + l1 + "\r\n" + l2 + "\r\n",
       {"Diario de operacoes: operacao 2 sem fim de linha; fim de linha acrescentado"},
       3},
      {"a whole last line without its LF",
       kCab + l1 + "\r\n" + l2 + "\r",
       "H\r\n1#57#6.00#ANA#\r\n",
       kCab + l1 + "\r\n" + l2 + "\r\n",
       {"Diario de operacoes: operacao 2 sem fim de linha; fim de linha acrescentado"},
       3},
      {"a register brought back from a copy",
       kCab + l1 + "\r\n" + l2 + "\r\n",
       "H\r\n1#57#11.00#ANA#\r\n",
       kCab + l1 + "\r\n" + l2 + "\r\n",
       {nao_conferem_2},
       3},
      {"a damaged last line after a line the register lacks",
       kCab + l1 + "\r\n" + l2 + "\r\n3;2026-12-16 09:0",
       "H\r\n1#57#11.00#ANA#\r\n",
       kCab + l1 + "\r\n" + l2 + "\r\n3;2026-12-16 09:0",
       {"Diario de operacoes: ultima linha incompleta, deixada como esta", nao_conferem_2},
       4},
      {"a register newer than its journal",
       kCab + l1 + "\r\n",
       "H\r\n1#57#6.00#ANA#\r\n",
       kCab + l1 + "\r\n",
       {"Registo e diario nao conferem: operacao 1"},
       2},
      {"an annulment with a second active record of the card",
       kCab + l1 + "\r\n" + anulacao + "\r\n",
       "H\r\n0#57#11.00#ANA#\r\n1#57#3.00#ANA#\r\n",
       kCab + l1 + "\r\n" + anulacao + "\r\n",
       {},
       3},
      {"an annulment the register lacks",
       kCab + l1 + "\r\n" + anulacao + "\r\n",
       "H\r\n1#57#11.00#ANA#\r\n",
       kCab + l1 + "\r\n" + anulacao + "\r\n",
       {nao_conferem_2},
       3},
      {"a registration the register lacks",
       kCab + "1;2026-12-16 09:00:00;REGISTO;;58;RUI;;;;0.00\r\n",
       "H\r\n1#57#6.00#ANA#\r\n",
       kCab + "1;2026-12-16 09:00:00;REGISTO;;58;RUI;;;;0.00\r\n",
       {"Registo e diario nao conferem: operacao 1"},
       2},
      {"a drawer after the last change",
       kCab + l1 + "\r\n2;2026-12-16 09:01:00;GAVETA;;;;;;;\r\n",
       "H\r\n1#57#11.00#ANA#\r\n",
       kCab + l1 + "\r\n2;2026-12-16 09:01:00;GAVETA;;;;;;;\r\n",
       {},
       3},
  };
  for (const Caso& c : casos) {
    reset_globals();
    write_file(kFicheiroDiario, c.diario);
    write_file(kFicheiroRegisto, c.registo);
    EXPECT_EQ(verificar_diario(), c.ditos) << c.nome;
    EXPECT_EQ(read_file(kFicheiroDiario), c.depois) << c.nome;
    EXPECT_EQ(read_file(kFicheiroRegisto), c.registo) << c.nome;
    // A second start finds nothing more to do, and changes nothing.
    reset_globals();
    std::vector<std::string> de_novo;
    for (const std::string& d : c.ditos) {
      if (d.rfind("Diario de operacoes: operacao", 0) != 0) de_novo.push_back(d);
    }
    EXPECT_EQ(verificar_diario(), de_novo) << c.nome;
    EXPECT_EQ(read_file(kFicheiroDiario), c.depois) << c.nome;
    Movimento g;
    g.op = Operacao::kGaveta;
    ASSERT_TRUE(acrescentar_ao_diario(&g).ok()) << c.nome;
    EXPECT_EQ(g.numero, c.seguinte) << c.nome;
    Movimento lido;
    long lidos = 0;
    ASSERT_TRUE(percorrer_diario([&](const Movimento& m) {
      if (lidos++ == 0) lido = m;
      return true;
    }));
    EXPECT_EQ(lido.numero, c.seguinte) << c.nome;
    EXPECT_EQ(lido.op, Operacao::kGaveta) << c.nome;
  }
}

// A reversal whose line lost its line end is still a reversal: the credit
// it reversed cannot be reversed a second time after a restart.
TEST_F(Diario, AReversalWithoutItsLineEndStillForbidsASecondOne) {
  write_file(kFicheiroDiario, kCab +
                                  "1;2026-12-16 09:00:00;CREDITO;;57;ANA;0.50;0.50;1.00;1.50\r\n"
                                  "2;2026-12-16 09:01:00;ESTORNO;1;57;ANA;;;1.50;1.00");
  write_file(kFicheiroRegisto, "H\r\n1#57#1.00#ANA#\r\n");
  verificar_diario();
  Movimento original;
  EXPECT_EQ(escolher_estorno(&original), Recusa::kJaEstornada);
  EXPECT_EQ(read_file(kFicheiroRegisto), "H\r\n1#57#1.00#ANA#\r\n");
}

// A journal whose lines end with CR alone is read line by line, and the
// lines added to it end with CR alone too: it stays one kind of file.
TEST_F(Diario, ACrOnlyJournalIsReadByLinesAndStaysCrOnly) {
  const std::string antes = std::string(kCabecalhoDiario) +
                            "\r1;2026-12-16 08:00:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00"
                            "\r2;2026-12-16 08:01:00;CREDITO;;58;RUI;20.00;1.00;0.00;1.00\r";
  write_file(kFicheiroDiario, antes);
  std::vector<Movimento> linhas;
  ASSERT_TRUE(historico_do_cartao(57, 16, &linhas));
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_EQ(linhas[0].numero, 1);
  Movimento g;
  g.op = Operacao::kGaveta;
  ASSERT_TRUE(acrescentar_ao_diario(&g).ok());
  EXPECT_EQ(read_file(kFicheiroDiario), sealed(antes, "3;2026-12-16 09:00:00;GAVETA;;;;;;;\r"));
}

// The backward reader against a forward reading of the same file, with
// lines across its 1 MiB blocks (long names), CR LF split between two
// blocks, and lines written by a hand edit with LF alone.
TEST_F(Diario, LinesComeNewestFirstWhateverTheBlocks) {
  std::string texto = kCab;
  std::vector<std::string> linhas;
  for (int n = 1; n <= 40000; ++n) {
    Movimento m =
        credito(n % 97 + 1, std::string(static_cast<std::size_t>(n % 7 == 0 ? 300 : 8), 'A' + n % 26), n,
                n % 13, n * 3);
    m.numero = n;
    m.quando = "2026-12-16 09:00:00";
    linhas.push_back(linha_diario(m));
    texto += linhas.back() + (n % 5 == 0 ? "\n" : "\r\n");
  }
  write_file(kFicheiroDiario, texto);
  std::vector<std::string> lidas;
  ASSERT_TRUE(percorrer_diario([&](const Movimento& m) {
    lidas.push_back(linha_diario(m));
    return true;
  }));
  ASSERT_EQ(lidas.size(), linhas.size());
  for (std::size_t k = 0; k < lidas.size(); ++k) ASSERT_EQ(lidas[k], linhas[linhas.size() - 1 - k]) << k;

  // Every split of CR LF across a block boundary: the last line is about as
  // long as the first block (or the first two), so that the boundary falls
  // at each byte around the end of the line before it.
  const std::string um = "1;2026-12-16 09:00:00;GAVETA;;;;;;;\r\n";
  for (const std::size_t bloco : {kPrimeiroBlocoDiario, kPrimeiroBlocoDiario + kBlocoDiario}) {
    for (int k = -3; k <= 2; ++k) {
      const std::string cabeca = "2;2026-12-16 09:01:00;CREDITO;;57;";
      const std::string cauda = ";20.00;1.00;10.00;11.00\r\n";
      const std::size_t tamanho = bloco + static_cast<std::size_t>(k + 3) - 3;
      const std::size_t nome = tamanho - cabeca.size() - cauda.size();
      const std::string ultima = cabeca + std::string(nome, 'N') + cauda;
      write_file(kFicheiroDiario, kCab + um + ultima);
      std::vector<long> ns;
      std::vector<std::size_t> nomes;
      ASSERT_TRUE(percorrer_diario([&](const Movimento& m) {
        ns.push_back(m.numero);
        nomes.push_back(m.nome.size());
        return true;
      }));
      EXPECT_EQ(ns, (std::vector<long>{2, 1})) << bloco << " " << k;
      EXPECT_EQ(nomes, (std::vector<std::size_t>{nome, 0})) << bloco << " " << k;
    }
  }
}

// The journal as a spreadsheet reads it: Python's csv module, ";" as the
// delimiter, with a name that holds ";" and a double quote.
TEST_F(Diario, PythonsCsvReaderReadsEveryField) {
  Movimento a = credito(57, "ANA \"A;B\" SILVA", 2000, 100, 1000);
  ASSERT_TRUE(acrescentar_ao_diario(&a).ok());
  Movimento g;
  g.op = Operacao::kGaveta;
  ASSERT_TRUE(acrescentar_ao_diario(&g).ok());
  const std::string cmd =
      "python3 -c 'import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline=\"\"),delimiter=\";\"))\n"
      "print(len(rows)); [print(\"|\".join(r)) for r in rows]' '" +
      std::string(kFicheiroDiario) + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ASSERT_EQ(::pclose(p), 0) << out;
  EXPECT_EQ(
      out,
      "3\n"
      "Numero|Data e hora|Operacao|Refere|Cartao|Nome|Montante|Creditado|Saldo antes|Saldo depois|Selo\n"
      "1|2026-12-16 09:00:00|CREDITO||57|ANA \"A;B\" SILVA|20.00|1.00|10.00|11.00|" +
          a.selo +
          "\n"
          "2|2026-12-16 09:00:00|GAVETA||||||||" +
          g.selo + "\n");
  EXPECT_TRUE(e_selo(a.selo));
  EXPECT_TRUE(e_selo(g.selo));
}

}  // namespace

// A commit and a journal append that fail on the disk answer with the failed
// call's errno as code() and the words their callers show (the commit says
// them on standard error), and leave both the register and the journal as
// they were. Long for its table: one row a case, the checks written once for
// all of them.
TEST_F(Diario, AFailedCommitOrAppendAnswersTheErrnoAndChangesNeitherFile) {
  enum class Passo { kCommit, kAcrescentar };
  struct Caso {
    const char* nome;
    Passo passo;
    bool desde_o_passe;  // the fault applies from the pass's opening, else from the call
    files::Call call;
    long n;
    int erro;
    const char* mensagem;
  } casos[] = {
      {"commit: scratch write", Passo::kCommit, false, files::Call::kWrite, 1, ENOSPC,
       "Erro ao gravar ficheiro de clientes (erro 28)"},
      {"commit: scratch fsync", Passo::kCommit, false, files::Call::kFsync, 1, EIO,
       "Erro ao gravar ficheiro de clientes (erro 5)"},
      {"commit: rename", Passo::kCommit, false, files::Call::kRename, 1, EACCES,
       "Erro ao gravar ficheiro de clientes (erro 13)"},
      {"commit: register read", Passo::kCommit, true, files::Call::kPread, 1, EIO,
       "Erro ao ler ficheiro de clientes (erro 5)"},
      {"append: journal cannot be opened", Passo::kAcrescentar, false, files::Call::kOpen, 1, EACCES,
       "Erro ao gravar o diario de operacoes (erro 13)"},
      {"append: journal read", Passo::kAcrescentar, false, files::Call::kPread, 1, EIO,
       "Erro ao gravar o diario de operacoes (erro 5)"},
      {"append: mark write", Passo::kAcrescentar, false, files::Call::kWrite, 1, ENOSPC,
       "Erro ao gravar o diario de operacoes (erro 28)"},
      {"append: journal write", Passo::kAcrescentar, false, files::Call::kWrite, 2, ENOSPC,
       "Erro ao gravar o diario de operacoes (erro 28)"},
      {"append: journal fsync", Passo::kAcrescentar, false, files::Call::kFsync, 2, EIO,
       "Erro ao gravar o diario de operacoes (erro 5)"},
  };
  const std::string registo = std::string(kCabecalhoRegisto) + "\r\n1#57#20.00#ANA#\r\n1#58#3.00#RUI#\r\n";
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    std::remove(kFicheiroDiario);
    write_file(kFicheiroRegisto, registo);
    Movimento a = credito(57, "ANA", 2000, 100, 1000);
    ASSERT_TRUE(acrescentar_ao_diario(&a).ok());
    concluir_no_diario();
    const std::string diario = read_file(kFicheiroDiario);
    FaultyFiles faults;
    faults.fail(c.call, c.n, c.erro);
    std::string dito;
    Status s;
    if (c.passo == Passo::kCommit) {
      if (c.desde_o_passe) files::use_calls(&faults.table());
      ASSERT_TRUE(open_register_pass().ok());
      Registo r;
      while (ler_linha(cliente, &texto)) {
        escrever_linha(temp, parse_record(texto, &r) && r.cartao == 58 ? "1#58#4.00#RUI#" : texto);
      }
      files::use_calls(&faults.table());
      ::testing::internal::CaptureStderr();
      s = commit_scratch();
      dito = ::testing::internal::GetCapturedStderr();
    } else {
      files::use_calls(&faults.table());
      Movimento b = credito(58, "RUI", 100, 100, 300);
      s = acrescentar_ao_diario(&b);
    }
    files::use_calls(nullptr);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.code(), c.erro);
    EXPECT_EQ(s.message(), c.mensagem);
    if (c.passo == Passo::kCommit) {
      EXPECT_EQ(dito, std::string(c.mensagem) + "\n");
    }
    EXPECT_EQ(read_file(kFicheiroRegisto), registo);
    EXPECT_EQ(read_file(kFicheiroDiario), diario);
    EXPECT_FALSE(corte_pendente_no_diario());
    EXPECT_EQ(cliente, nullptr);
    EXPECT_EQ(temp, nullptr);
  }
}

// A start that cannot tell the register's identity (the one thing that
// says whether the marked operation's commit was made) says so, in the
// register's read words, and decides nothing: the line and its mark stay
// for the next start, which settles them.
TEST_F(Diario, StartUpThatCannotTellTheRegisterSaysSoAndLeavesTheMark) {
  write_file(kFicheiroRegisto, "H\r\n1#57#11.00#ANA#\r\n");
  Movimento a = credito(57, "ANA", 2000, 100, 1000);
  ASSERT_TRUE(acrescentar_ao_diario(&a).ok());
  concluir_no_diario();
  const std::string um = read_file(kFicheiroDiario);
  Movimento p;
  p.op = Operacao::kPagamento;
  p.cartao = 57;
  p.nome = "ANA";
  p.montante = 500;
  p.antes = 1100;
  p.depois = 600;
  ASSERT_TRUE(acrescentar_ao_diario(&p).ok());  // the commit never comes
  const std::string dois = read_file(kFicheiroDiario);
  const std::string marca = read_file(kFicheiroPendente);
  ASSERT_FALSE(marca.empty());
  reset_globals();
  std::vector<std::string> ditos;
  {
    FaultyFiles faults;
    faults.only_file(kFicheiroRegisto);
    faults.fail_from(files::Call::kStat, 1, EIO);
    files::use_calls(&faults.table());
    ditos = verificar_diario();
    files::use_calls(nullptr);
  }
  ASSERT_FALSE(ditos.empty());
  EXPECT_EQ(ditos[0], "Erro ao ler ficheiro de clientes (erro 5)");
  EXPECT_EQ(read_file(kFicheiroDiario), dois);
  EXPECT_EQ(read_file(kFicheiroPendente), marca);
  reset_globals();
  EXPECT_EQ(
      verificar_diario(),
      std::vector<std::string>{
          "Diario de operacoes: operacao 2 (PAGAMENTO, cartao 57) nao chegou ao registo e foi retirada"});
  EXPECT_EQ(read_file(kFicheiroDiario), um);
}
