// The journal on real files in a temporary working directory: its line
// format (read back by Python's csv module too), numbering across restarts,
// appends that fail at any file call, the take-back of a line whose commit
// failed, the start-up check of what a crash left, and the backward reader
// over lines that straddle its blocks.
#include "register/diario.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "register/registo.h"
#include "support/file_faults.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/workdir_test.h"

namespace {

const std::string kCab = std::string(kCabecalhoDiario) + "\r\n";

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
      {"payment, name with ; and quotes", p, "13;2026-12-16 09:01:00;PAGAMENTO;;57;\"RUI; \"\"O GRANDE\"\"\";25.00;;11.00;0.00"},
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
  for (const char* l : {kCabecalhoDiario, "", "1;2026-12-16 09:00:00;CREDITO;;57;ANA;20.00;1.00;10.00",
                        "0;2026-12-16 09:00:00;GAVETA;;;;;;;", "x;2026-12-16 09:00:00;GAVETA;;;;;;;",
                        "1;2026-12-16 09:00:00;OUTRA;;;;;;;", "1;2026-12-16 09:00:00;CREDITO;;57;ANA;20;1.00;10.00;11.00",
                        "1;2026-12-16 09:00:00;CREDITO;;57;\"ANA;20.00;1.00;10.00;11.00"}) {
    Movimento m;
    EXPECT_FALSE(ler_movimento(l, &m)) << l;
  }
}

TEST_F(Diario, NewJournalGetsItsHeadingAndNumbersGoOnAfterARestart) {
  Movimento a = credito(57, "ANA", 2000, 100, 1000);
  ASSERT_TRUE(acrescentar_ao_diario(&a));
  relogio_.advance_seconds(61);
  Movimento b;
  b.op = Operacao::kGaveta;
  ASSERT_TRUE(acrescentar_ao_diario(&b));
  EXPECT_EQ(a.numero, 1);
  EXPECT_EQ(b.numero, 2);
  EXPECT_EQ(read_file(kFicheiroDiario), kCab +
                                            "1;2026-12-16 09:00:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n"
                                            "2;2026-12-16 09:01:01;GAVETA;;;;;;;\r\n");
  // A restart: nothing kept in memory; the number comes from the file.
  reset_globals();
  EXPECT_TRUE(verificar_diario().empty());
  Movimento c;
  c.op = Operacao::kFecho;
  ASSERT_TRUE(acrescentar_ao_diario(&c));
  EXPECT_EQ(c.numero, 3);
}

TEST_F(Diario, AJournalWithoutAWayToWriteRefusesAndStaysAsItWas) {
  Movimento a = credito(57, "ANA", 2000, 100, 1000);
  ASSERT_TRUE(acrescentar_ao_diario(&a));
  const std::string antes = read_file(kFicheiroDiario);
  struct Caso {
    const char* nome;
    files::Call call;
    long n;
    int erro;
  };
  const Caso casos[] = {
      {"open", files::Call::kOpen, 1, EROFS},    {"stat", files::Call::kStat, 1, EIO},
      {"read", files::Call::kPread, 1, EIO},     {"write", files::Call::kWrite, 1, ENOSPC},
      {"short write then full", files::Call::kWrite, 2, ENOSPC},
      {"fsync", files::Call::kFsync, 1, EIO},    {"close", files::Call::kClose, 3, EIO},
  };
  for (const Caso& c : casos) {
    FaultyFiles faults;
    faults.cap_transfers(10);  // the line takes several writes
    faults.fail(c.call, c.n, c.erro);
    files::use_calls(&faults.table());
    Movimento b;
    b.op = Operacao::kGaveta;
    const bool ok = acrescentar_ao_diario(&b);
    files::use_calls(nullptr);
    if (c.call == files::Call::kClose) {
      // Which close is the third depends on the reads before it: what
      // matters is that a refused line leaves nothing behind.
      if (ok) {
        ASSERT_TRUE(retirar_do_diario());
        EXPECT_EQ(read_file(kFicheiroDiario), antes) << c.nome;
        continue;
      }
    }
    EXPECT_FALSE(ok) << c.nome;
    EXPECT_EQ(read_file(kFicheiroDiario), antes) << c.nome;
    EXPECT_EQ(diario_cortar, -1) << c.nome;
  }
}

TEST_F(Diario, ALineWhoseCommitFailedIsTakenBackAndAFailedCutIsMadeBeforeTheNextLine) {
  Movimento a = credito(57, "ANA", 2000, 100, 1000);
  ASSERT_TRUE(acrescentar_ao_diario(&a));
  const std::string um = read_file(kFicheiroDiario);
  Movimento b = credito(57, "ANA", 1000, 50, 1100);
  ASSERT_TRUE(acrescentar_ao_diario(&b));
  ASSERT_TRUE(retirar_do_diario());
  EXPECT_EQ(read_file(kFicheiroDiario), um);

  // The cut fails: the line stays for now, and the next append cuts it
  // first, then refuses while the cut still fails.
  ASSERT_TRUE(acrescentar_ao_diario(&b));
  {
    FaultyFiles faults;
    faults.fail_from(files::Call::kFtruncate, 1, EIO);
    files::use_calls(&faults.table());
    EXPECT_FALSE(retirar_do_diario());
    Movimento c;
    c.op = Operacao::kGaveta;
    EXPECT_FALSE(acrescentar_ao_diario(&c));
    files::use_calls(nullptr);
  }
  EXPECT_NE(diario_cortar, -1);
  Movimento c;
  c.op = Operacao::kGaveta;
  ASSERT_TRUE(acrescentar_ao_diario(&c));
  EXPECT_EQ(c.numero, 2);
  EXPECT_EQ(read_file(kFicheiroDiario), um + "2;2026-12-16 09:00:00;GAVETA;;;;;;;\r\n");
}

// What a crash leaves, and what the start-up check makes of it, against the
// register as the crash left it.
TEST_F(Diario, StartUpRemovesAHalfLineAndALineAheadOfTheRegister) {
  const std::string l1 = "1;2026-12-16 09:00:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n";
  const std::string l2 = "2;2026-12-16 09:01:00;PAGAMENTO;;57;ANA;5.00;;11.00;6.00\r\n";
  struct Caso {
    const char* nome;
    std::string diario;
    std::string registo;
    std::string depois;
    const char* dito;  // "" for nothing said
  };
  const Caso casos[] = {
      {"whole and in the register", kCab + l1 + l2, "H\r\n1#57#6.00#ANA#\r\n", kCab + l1 + l2, ""},
      {"last line not in the register", kCab + l1 + l2, "H\r\n1#57#11.00#ANA#\r\n", kCab + l1,
       "Diario de operacoes: operacao 2 (PAGAMENTO, cartao 57) nao chegou ao registo e foi retirada"},
      {"half a line", kCab + l1 + l2.substr(0, 20), "H\r\n1#57#11.00#ANA#\r\n", kCab + l1,
       "Diario de operacoes: linha incompleta no fim removida (paragem a meio de uma escrita)"},
      {"a line without its LF", kCab + l1 + l2.substr(0, l2.size() - 1), "H\r\n1#57#11.00#ANA#\r\n", kCab + l1,
       "Diario de operacoes: linha incompleta no fim removida (paragem a meio de uma escrita)"},
      {"half a heading", kCab.substr(0, 10), "H\r\n1#57#6.00#ANA#\r\n", "",
       "Diario de operacoes: linha incompleta no fim removida (paragem a meio de uma escrita)"},
      {"annulment not made", kCab + "1;2026-12-16 09:00:00;ANULACAO;;57;ANA;;;6.00;6.00\r\n",
       "H\r\n1#57#6.00#ANA#\r\n", kCab,
       "Diario de operacoes: operacao 1 (ANULACAO, cartao 57) nao chegou ao registo e foi retirada"},
      {"annulment made", kCab + "1;2026-12-16 09:00:00;ANULACAO;;57;ANA;;;6.00;6.00\r\n",
       "H\r\n0#57#6.00#ANA#\r\n", kCab + "1;2026-12-16 09:00:00;ANULACAO;;57;ANA;;;6.00;6.00\r\n", ""},
      {"registration not made", kCab + "1;2026-12-16 09:00:00;REGISTO;;58;RUI;;;;0.00\r\n",
       "H\r\n1#57#6.00#ANA#\r\n", kCab,
       "Diario de operacoes: operacao 1 (REGISTO, cartao 58) nao chegou ao registo e foi retirada"},
      {"a drawer is never in doubt", kCab + l1 + "2;2026-12-16 09:01:00;GAVETA;;;;;;;\r\n",
       "H\r\n1#57#10.00#ANA#\r\n", kCab + l1 + "2;2026-12-16 09:01:00;GAVETA;;;;;;;\r\n", ""},
      {"no journal", "", "H\r\n1#57#6.00#ANA#\r\n", "", ""},
  };
  for (const Caso& c : casos) {
    reset_globals();
    std::remove(kFicheiroDiario);
    if (!c.diario.empty()) write_file(kFicheiroDiario, c.diario);
    write_file(kFicheiroRegisto, c.registo);
    const std::vector<std::string> ditos = verificar_diario();
    EXPECT_EQ(read_file(kFicheiroDiario), c.depois) << c.nome;
    if (std::string(c.dito).empty()) {
      EXPECT_TRUE(ditos.empty()) << c.nome << ": " << (ditos.empty() ? "" : ditos[0]);
    } else {
      ASSERT_EQ(ditos.size(), 1u) << c.nome;
      EXPECT_EQ(ditos[0], c.dito) << c.nome;
    }
  }
}

// The backward reader against a forward reading of the same file, with
// lines across its 1 MiB blocks (long names), CR LF split between two
// blocks, and lines written by a hand edit with LF alone.
TEST_F(Diario, LinesComeNewestFirstWhateverTheBlocks) {
  std::string texto = kCab;
  std::vector<std::string> linhas;
  for (int n = 1; n <= 40000; ++n) {
    Movimento m = credito(n % 97 + 1, std::string(static_cast<std::size_t>(n % 7 == 0 ? 300 : 8), 'A' + n % 26),
                          n, n % 13, n * 3);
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
  ASSERT_TRUE(acrescentar_ao_diario(&a));
  Movimento g;
  g.op = Operacao::kGaveta;
  ASSERT_TRUE(acrescentar_ao_diario(&g));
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
  EXPECT_EQ(out,
            "3\n"
            "Numero|Data e hora|Operacao|Refere|Cartao|Nome|Montante|Creditado|Saldo antes|Saldo depois\n"
            "1|2026-12-16 09:00:00|CREDITO||57|ANA \"A;B\" SILVA|20.00|1.00|10.00|11.00\n"
            "2|2026-12-16 09:00:00|GAVETA|||||||\n");
}

}  // namespace
