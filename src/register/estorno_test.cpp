// The reversal of the last credit or payment on real files in a temporary
// working directory: every refusal leaves the register and the journal as
// they were; a reversal is the exact inverse of what its operation moved,
// applied to the balance the card has now, with its ESTORNO line journaled
// before the commit and taken back when the commit fails.
#include "register/estorno.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/registo.h"
#include "support/capture.h"
#include "support/file_faults.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/sealed_journal.h"
#include "support/workdir_test.h"

namespace {

const std::string kCab = std::string(kCabecalhoDiario) + "\r\n";

// Card 57 (ANA) at `saldo` among others: an annulled old record of 57
// before it, a second active record of 57 after it (never the one changed).
std::string registo_57(const std::string& saldo) {
  return "Estado#Cartao#Saldo#Nome#\r\n"
         "1#11#5.00#RUI#\r\n"
         "0#57#3.00#VELHO#\r\n"
         "1#57#" +
         saldo +
         "#ANA#\r\n"
         "1#80#0#ZE#\r\n"
         "1#57#7.00#SEGUNDO#\r\n";
}

// Journal lines as the terminal writes them.
const std::string kCredito1 = "1;2026-12-15 18:00:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n";
const std::string kPagamento1 = "1;2026-12-15 18:00:00;PAGAMENTO;;57;ANA;25.00;;11.00;0.00\r\n";

// Names in the working directory that a pass may leave behind: a new
// register that was never renamed over the old one.
std::vector<std::string> restos_de_passe() {
  std::vector<std::string> restos;
  DIR* d = ::opendir(".");
  if (d == nullptr) return {"<opendir failed>"};
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.rfind(std::string(kFicheiroRegisto) + ".", 0) == 0) restos.push_back(n);
  }
  ::closedir(d);
  return restos;
}

class EstornoDiario : public WorkdirTest {
 protected:
  // The two files as they stand now, to compare with later.
  void guardar() {
    registo_antes_ = read_file(kFicheiroRegisto);
    diario_antes_ = read_file(kFicheiroDiario);
    diario_existia_ = file_exists(kFicheiroDiario);
  }
  void iguais_ao_guardado(const char* nome) {
    EXPECT_EQ(read_file(kFicheiroRegisto), registo_antes_) << nome << ": the register changed";
    EXPECT_EQ(file_exists(kFicheiroDiario), diario_existia_) << nome;
    EXPECT_EQ(read_file(kFicheiroDiario), diario_antes_) << nome << ": the journal changed";
    EXPECT_EQ(cliente, nullptr) << nome << ": the pass was left open";
    EXPECT_EQ(temp, nullptr) << nome << ": the pass was left open";
    EXPECT_EQ(restos_de_passe(), std::vector<std::string>{}) << nome;
  }

  FixedClock relogio_;
  std::string registo_antes_, diario_antes_;
  bool diario_existia_ = false;
};

// ---- Refusals ----

enum class Falha { kNenhuma, kLerRegisto, kLerDiario };

// Every refusal, each where the terminal meets it: the journal's own
// (nothing to reverse, reversed already, card annulled since) at the choice;
// the register's (card without an active record, a credit already spent, a
// payment whose return passes the cap, a register that cannot be read) both
// at the check of the question and at the reversal itself, since the
// register may change between the two presses. Nothing is written in any of
// them. Long for its table: one row a case, the checks written once for all
// of them.
TEST_F(EstornoDiario, EveryRefusalLeavesRegisterAndJournalAsTheyWere) {
  struct Caso {
    const char* nome;
    std::string diario;  // "": no journal
    std::string registo;
    Falha falha;
    Recusa escolha;    // from escolher_estorno
    Recusa registada;  // from verificar_estorno and aplicar_estorno (when the choice passed)
  };
  const Caso casos[] = {
      {"no journal", "", registo_57("11.00"), Falha::kNenhuma, Recusa::kSemOperacao, Recusa::kNenhuma},
      {"no credit or payment in the journal",
       kCab + "1;2026-12-15 18:00:00;REGISTO;;57;ANA;;;;0.00\r\n" +
           "2;2026-12-15 18:01:00;GAVETA;;;;;;;\r\n" +
           "3;2026-12-15 18:02:00;ANULACAO;;80;ZE;;;0.00;0.00\r\n" + "4;2026-12-15 20:00:00;FECHO;;;;;;;\r\n",
       registo_57("11.00"), Falha::kNenhuma, Recusa::kSemOperacao, Recusa::kNenhuma},
      {"the last one reversed already",
       kCab + kCredito1 + "2;2026-12-15 18:01:00;GAVETA;;;;;;;\r\n" +
           "3;2026-12-15 18:02:00;ESTORNO;1;57;ANA;;;11.00;10.00\r\n" +
           "4;2026-12-15 18:03:00;REIMPRESSAO;1;57;ANA;;;;\r\n",
       registo_57("10.00"), Falha::kNenhuma, Recusa::kJaEstornada, Recusa::kNenhuma},
      {"its card annulled since",
       kCab + kCredito1 + "2;2026-12-15 18:01:00;ANULACAO;;57;ANA;;;11.00;11.00\r\n",
       "H\r\n1#11#5.00#RUI#\r\n0#57#11.00#ANA#\r\n", Falha::kNenhuma, Recusa::kCartaoAnulado,
       Recusa::kNenhuma},
      {"its card without an active record", kCab + kCredito1, "H\r\n1#11#5.00#RUI#\r\n0#57#11.00#ANA#\r\n",
       Falha::kNenhuma, Recusa::kNenhuma, Recusa::kCartaoAnulado},
      // The credit moved 1.00; one cent of it is left on the card.
      {"a credit spent since", kCab + kCredito1, registo_57("0.99"), Falha::kNenhuma, Recusa::kNenhuma,
       Recusa::kSaldoGasto},
      // The payment took 11.00: 999989.00 + 11.00 is one cent over 999999.99.
      {"a payment whose return passes the cap", kCab + kPagamento1, registo_57("999989.00"), Falha::kNenhuma,
       Recusa::kNenhuma, Recusa::kAcimaDoMaximo},
      {"a register that cannot be read", kCab + kCredito1, registo_57("11.00"), Falha::kLerRegisto,
       Recusa::kNenhuma, Recusa::kErroLeitura},
      {"a journal that cannot be read", kCab + kCredito1, registo_57("11.00"), Falha::kLerDiario,
       Recusa::kErroLeitura, Recusa::kNenhuma},
  };
  for (const Caso& c : casos) {
    reset_globals();
    std::remove(kFicheiroDiario);
    if (!c.diario.empty()) write_file(kFicheiroDiario, c.diario);
    write_file(kFicheiroRegisto, c.registo);
    guardar();
    FaultyFiles falhas;
    if (c.falha == Falha::kLerRegisto) falhas.only_file(kFicheiroRegisto);
    if (c.falha == Falha::kLerDiario) falhas.only_file(kFicheiroDiario);
    if (c.falha != Falha::kNenhuma) {
      falhas.fail_from(files::Call::kPread, 1, EIO);
      files::use_calls(&falhas.table());
    }
    Movimento original;
    const Recusa escolha = escolher_estorno(&original);
    EXPECT_EQ(escolha, c.escolha) << c.nome << ": " << texto_recusa(escolha);
    if (escolha == Recusa::kNenhuma) {
      EXPECT_EQ(original.numero, 1) << c.nome;
      const Recusa vista = verificar_estorno(original);
      EXPECT_EQ(vista, c.registada) << c.nome << ": " << texto_recusa(vista);
      Movimento e;
      e.numero = -1;
      const Recusa feita = aplicar_estorno(original, &e);
      EXPECT_EQ(feita, c.registada) << c.nome << ": " << texto_recusa(feita);
      EXPECT_EQ(e.numero, -1) << c.nome << ": a refused reversal gave its line";
    }
    files::use_calls(nullptr);
    if (c.falha != Falha::kNenhuma) {
      EXPECT_GE(falhas.count(files::Call::kPread), 1) << c.nome;
    }
    iguais_ao_guardado(c.nome);
  }
}

// The screen says each refusal in the terminal's words.
TEST(EstornoTexto, EachRefusalHasItsWords) {
  const struct {
    Recusa r;
    const char* texto;
  } casos[] = {
      {Recusa::kNenhuma, ""},
      {Recusa::kSemOperacao, "Sem operacao para estornar"},
      {Recusa::kJaEstornada, "Operacao ja estornada"},
      {Recusa::kCartaoAnulado, "Cartao anulado: estorno recusado"},
      {Recusa::kSaldoGasto, "Saldo ja gasto: estorno recusado"},
      {Recusa::kAcimaDoMaximo, "Saldo maximo excedido"},
      {Recusa::kErroLeitura, "Erro ao ler: nada foi alterado"},
      {Recusa::kErroDiario, "Erro no diario: nada foi alterado"},
      {Recusa::kErroGravacao, "Erro ao gravar: nada foi alterado"},
  };
  for (const auto& c : casos) EXPECT_STREQ(texto_recusa(c.r), c.texto) << static_cast<int>(c.r);
}

// A register read error after the card's record (its line was read, the
// rest of the register was not) is a read error like any other: the
// reversal is refused with kErroLeitura, "Erro ao ler", as the amount
// screen says of the same failure, and nothing changes.
TEST_F(EstornoDiario, ARegisterReadErrorAfterTheCardIsAReadError) {
  std::string registo = "H\r\n1#57#11.00#ANA#\r\n";
  for (int n = 100; n < 300; ++n) registo += "1#" + std::to_string(n) + "#1.00#CLIENTE#\r\n";
  write_file(kFicheiroRegisto, registo);
  write_file(kFicheiroDiario, kCab + kCredito1);
  guardar();
  Movimento original;
  ASSERT_EQ(escolher_estorno(&original), Recusa::kNenhuma);
  ASSERT_EQ(verificar_estorno(original), Recusa::kNenhuma);
  FaultyFiles falhas;
  falhas.only_file(kFicheiroRegisto);
  falhas.cap_transfers(64);                  // the card's line is within the first read
  falhas.fail(files::Call::kPread, 3, EIO);  // the third is far from the end
  files::use_calls(&falhas.table());
  Movimento e;
  CapturedFd err(STDERR_FILENO);
  const Recusa r = aplicar_estorno(original, &e);
  const std::string dito = err.take();
  files::use_calls(nullptr);
  EXPECT_GE(falhas.count(files::Call::kPread), 3);
  EXPECT_EQ(r, Recusa::kErroLeitura) << texto_recusa(r) << "; stderr: " << dito;
  iguais_ao_guardado("read error after the card");
}

// ---- The reversal ----

// The exact inverse of what the operation moved (its balance after less its
// balance before), applied to the balance the card holds now: a credit's
// share is taken back, a payment of 25.00 from 11.00 gives 11.00 back, down
// to exactly 0 and up to exactly 999999.99. Only the first active record of
// the card changes (what a hand edit left after its name stays); every other
// line of the register stays byte for byte, and the journal gets one ESTORNO
// line, numbered after its last, referring to the operation, with the card's
// name from the register and its balances before and after. Long for its
// table: one row a case, the checks written once for all of them.
TEST_F(EstornoDiario, TheExactInverseOnTheBalanceTheCardHasNow) {
  // 5% of 10.10 is 50.5 cents: the card got 0.51.
  const std::int64_t parte = parte_creditada(1010, 5000000);
  ASSERT_EQ(parte, 51);
  const std::string credito_meio = "1;2026-12-15 18:00:00;CREDITO;;57;ANA;10.10;" + texto_euros(parte) +
                                   ";10.00;" + texto_euros(1000 + parte) + "\r\n";
  struct Caso {
    const char* nome;
    std::string diario;  // after the heading
    std::string registo, registo_depois;
    std::string linha;  // the ESTORNO line
  };
  const Caso casos[] = {
      {"a credit's share taken back after the card was credited elsewhere",
       kCredito1 + "2;2026-12-15 18:01:00;REIMPRESSAO;1;57;ANA;;;;\r\n" +
           "3;2026-12-15 18:02:00;GAVETA;;;;;;;\r\n" +
           "4;2026-12-15 18:03:00;ANULACAO;;99;ANTIGO;;;2.00;2.00\r\n" +
           "5;2026-12-15 18:04:00;REGISTO;;12;NOVO;;;;0.00\r\n",
       registo_57("15.00"), registo_57("14.00"), "6;2026-12-16 09:00:00;ESTORNO;1;57;ANA;;;15.00;14.00"},
      {"a payment of 25.00 from 11.00 gives 11.00 back", kPagamento1, registo_57("3.00"), registo_57("14.00"),
       "2;2026-12-16 09:00:00;ESTORNO;1;57;ANA;;;3.00;14.00"},
      {"a share rounded up from half a cent", credito_meio, registo_57("10.51"), registo_57("10.00"),
       "2;2026-12-16 09:00:00;ESTORNO;1;57;ANA;;;10.51;10.00"},
      {"a credit taken back down to exactly 0", kCredito1, registo_57("1.00"), registo_57("0.00"),
       "2;2026-12-16 09:00:00;ESTORNO;1;57;ANA;;;1.00;0.00"},
      {"a payment given back up to exactly the cap", kPagamento1, registo_57("999988.99"),
       registo_57("999999.99"), "2;2026-12-16 09:00:00;ESTORNO;1;57;ANA;;;999988.99;999999.99"},
      {"the newest of several, on another card",
       kCredito1 + "2;2026-12-15 18:01:00;PAGAMENTO;;11;RUI;2.00;;5.00;3.00\r\n" +
           "3;2026-12-15 18:02:00;GAVETA;;;;;;;\r\n",
       "H\r\n1#11#3.00#RUI#\r\n1#57#11.00#ANA#\r\n", "H\r\n1#11#5.00#RUI#\r\n1#57#11.00#ANA#\r\n",
       "4;2026-12-16 09:00:00;ESTORNO;2;11;RUI;;;3.00;5.00"},
      {"an older operation reversed does not stand for the newest",
       kCredito1 + "2;2026-12-15 18:01:00;ESTORNO;1;57;ANA;;;11.00;10.00\r\n" +
           "3;2026-12-15 18:02:00;PAGAMENTO;;57;ANA;4.00;;10.00;6.00\r\n",
       registo_57("6.00"), registo_57("10.00"), "4;2026-12-16 09:00:00;ESTORNO;3;57;ANA;;;6.00;10.00"},
      {"what a hand edit left after the name stays", kCredito1, "H\r\n1#57#15.00#ANA#MAIS#COISAS\r\n",
       "H\r\n1#57#14.00#ANA#MAIS#COISAS\r\n", "2;2026-12-16 09:00:00;ESTORNO;1;57;ANA;;;15.00;14.00"},
  };
  for (const Caso& c : casos) {
    reset_globals();
    write_file(kFicheiroDiario, kCab + c.diario);
    write_file(kFicheiroRegisto, c.registo);
    Movimento original;
    ASSERT_EQ(escolher_estorno(&original), Recusa::kNenhuma) << c.nome;
    ASSERT_EQ(verificar_estorno(original), Recusa::kNenhuma) << c.nome;
    Movimento e;
    ASSERT_EQ(aplicar_estorno(original, &e), Recusa::kNenhuma) << c.nome;
    EXPECT_EQ(read_file(kFicheiroRegisto), c.registo_depois) << c.nome;
    EXPECT_EQ(read_file(kFicheiroDiario), sealed(kCab + c.diario, c.linha + "\r\n")) << c.nome;
    EXPECT_EQ(linha_diario(e), c.linha) << c.nome;
    EXPECT_EQ(cliente, nullptr) << c.nome;
    EXPECT_EQ(temp, nullptr) << c.nome;
    // Now it is the last one reversed.
    Movimento outra;
    EXPECT_EQ(escolher_estorno(&outra), Recusa::kJaEstornada) << c.nome;
    EXPECT_EQ(outra.numero, original.numero) << c.nome;
  }
}

// ---- Failures while reversing ----

// A journal that cannot take the ESTORNO line refuses the reversal with
// kErroDiario before anything is committed: the register and the journal
// stay as they were, and once the journal can be written again the
// reversal is made with the number the refused line would have had.
TEST_F(EstornoDiario, AJournalThatCannotBeWrittenRefusesAndChangesNothing) {
  struct Caso {
    const char* nome;
    files::Call call;
    bool desde;  // every call from the first on, else the first alone
    int erro;
  };
  const Caso casos[] = {
      {"open refused (read-only file system)", files::Call::kOpen, true, EROFS},
      {"write (disk full)", files::Call::kWrite, false, ENOSPC},
      {"fsync", files::Call::kFsync, false, EIO},
  };
  for (const Caso& c : casos) {
    reset_globals();
    write_file(kFicheiroDiario, kCab + kCredito1);
    write_file(kFicheiroRegisto, registo_57("11.00"));
    guardar();
    Movimento original;
    ASSERT_EQ(escolher_estorno(&original), Recusa::kNenhuma) << c.nome;
    {
      FaultyFiles falhas;
      falhas.only_file(kFicheiroDiario);
      if (c.desde) {
        falhas.fail_from(c.call, 1, c.erro);
      } else {
        falhas.fail(c.call, 1, c.erro);
      }
      files::use_calls(&falhas.table());
      Movimento e;
      e.numero = -1;
      EXPECT_EQ(aplicar_estorno(original, &e), Recusa::kErroDiario) << c.nome;
      files::use_calls(nullptr);
      EXPECT_GE(falhas.count(c.call), 1) << c.nome;
      EXPECT_EQ(e.numero, -1) << c.nome;
    }
    iguais_ao_guardado(c.nome);
    Movimento e;
    ASSERT_EQ(aplicar_estorno(original, &e), Recusa::kNenhuma) << c.nome;
    EXPECT_EQ(read_file(kFicheiroDiario),
              sealed(kCab + kCredito1, "2;2026-12-16 09:00:00;ESTORNO;1;57;ANA;;;11.00;10.00\r\n"))
        << c.nome;
    EXPECT_EQ(read_file(kFicheiroRegisto), registo_57("10.00")) << c.nome;
  }
}

// A register commit that fails after the ESTORNO line was journaled takes
// the line back: kErroGravacao, the journal and the register as they were,
// and the next reversal numbered as if the failed one never was.
TEST_F(EstornoDiario, AFailedCommitTakesTheJournalLineBack) {
  struct Caso {
    const char* nome;
    files::Call call;
    int erro;
  };
  const Caso casos[] = {
      {"rename", files::Call::kRename, EIO},
      {"an fsync of the commit", files::Call::kFsync, ENOSPC},
  };
  for (const Caso& c : casos) {
    reset_globals();
    write_file(kFicheiroDiario, kCab + kPagamento1 + "2;2026-12-15 18:01:00;GAVETA;;;;;;;\r\n");
    write_file(kFicheiroRegisto, registo_57("3.00"));
    guardar();
    Movimento original;
    ASSERT_EQ(escolher_estorno(&original), Recusa::kNenhuma) << c.nome;
    {
      FaultyFiles falhas;
      falhas.except_file(kFicheiroDiario);
      falhas.fail(c.call, 1, c.erro);
      files::use_calls(&falhas.table());
      CapturedFd err(STDERR_FILENO);
      Movimento e;
      e.numero = -1;
      EXPECT_EQ(aplicar_estorno(original, &e), Recusa::kErroGravacao) << c.nome;
      const std::string dito = err.take();
      files::use_calls(nullptr);
      EXPECT_GE(falhas.count(c.call), 1) << c.nome;
      EXPECT_EQ(e.numero, -1) << c.nome;
      EXPECT_NE(dito.find("Erro ao gravar ficheiro de clientes"), std::string::npos)
          << c.nome << ": " << dito;
    }
    iguais_ao_guardado(c.nome);
    EXPECT_FALSE(corte_pendente_no_diario()) << c.nome << ": the take-back was left pending";
    Movimento e;
    ASSERT_EQ(aplicar_estorno(original, &e), Recusa::kNenhuma) << c.nome;
    EXPECT_EQ(e.numero, 3) << c.nome;
    EXPECT_EQ(read_file(kFicheiroDiario),
              sealed(diario_antes_, "3;2026-12-16 09:00:00;ESTORNO;1;57;ANA;;;3.00;14.00\r\n"))
        << c.nome;
    EXPECT_EQ(read_file(kFicheiroRegisto), registo_57("14.00")) << c.nome;
  }
}

}  // namespace
