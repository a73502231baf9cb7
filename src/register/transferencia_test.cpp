// The transfer of a card's balance to another card on real files in a
// temporary working directory, through the register the terminal uses
// (ArmazemFicheiro): both records changed in one commit, two journal lines
// that name each other, each card's history showing its own; every refusal
// and every failure leaves the register and the journal as they were.
#include "register/transferencia.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "register/armazem_ficheiro.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/estorno.h"
#include "register/registo.h"
#include "support/capture.h"
#include "support/file_faults.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/sealed_journal.h"
#include "support/workdir_test.h"

namespace {

const std::string kCab = std::string(kCabecalhoDiario) + "\r\n";
const std::string kDiario = kCab + "1;2026-12-15 18:00:00;CREDITO;;57;ANA;20.00;1.00;39.00;40.00\r\n";

// The lost card 57 (ANA, 40.00), the new card 90 (ANA SILVA) after it, an
// old annulled record of 90 before both, and a later second active record
// of 57 that a hand edit left (never the one changed).
std::string registo(const std::string& l57, const std::string& l90) {
  return "Estado#Cartao#Saldo#Nome#\r\n"
         "1#11#5.00#RUI#\r\n"
         "0#90#3.00#VELHO#\r\n" +
         l57 + "\r\n" + "1#80#0#ZE#\r\n" + l90 + "\r\n" + "1#57#7.00#SEGUNDO#\r\n";
}
const std::string kAntes = registo("1#57#40.00#ANA#", "1#90#0#ANA SILVA#");
const std::string kDepois = registo("0#57#0.00#ANA#", "1#90#40.00#ANA SILVA#");
const std::string kLinhas =
    "2;2026-12-16 09:00:00;TRANSFERENCIA;3;57;ANA;40.00;;40.00;0.00\r\n"
    "3;2026-12-16 09:00:00;TRANSFERENCIA;2;90;ANA SILVA;40.00;;0.00;40.00\r\n";

class Transferencia : public WorkdirTest {
 protected:
  void guardar() {
    registo_antes_ = read_file(kFicheiroRegisto);
    diario_antes_ = read_file(kFicheiroDiario);
  }
  void iguais_ao_guardado(const std::string& nome) {
    EXPECT_EQ(read_file(kFicheiroRegisto), registo_antes_) << nome << ": the register changed";
    EXPECT_EQ(read_file(kFicheiroDiario), diario_antes_) << nome << ": the journal changed";
    EXPECT_EQ(cliente, nullptr) << nome << ": the pass was left open";
    EXPECT_EQ(temp, nullptr) << nome << ": the pass was left open";
  }

  FixedClock relogio_;
  ArmazemFicheiro a_;
  std::string registo_antes_, diario_antes_;
};

// The refusals, each from what the register holds, in the order they are
// told: the first that applies.
TEST(TransferenciaVerificar, TheFirstReasonThatApplies) {
  const std::int64_t zero = 0, quarenta = 4000, quase = kSaldoMaximo - 4000, acima = kSaldoMaximo - 3999;
  const struct {
    int antigo, novo;
    const std::int64_t *sa, *sn;
    RecusaTransferencia r;
  } casos[] = {
      {57, 90, &quarenta, &zero, RecusaTransferencia::kNenhuma},
      {57, 57, &quarenta, &quarenta, RecusaTransferencia::kMesmoCartao},
      {57, 57, nullptr, nullptr, RecusaTransferencia::kMesmoCartao},
      {57, 90, nullptr, nullptr, RecusaTransferencia::kAntigoInativo},
      {57, 90, &quarenta, nullptr, RecusaTransferencia::kNovoInativo},
      {57, 90, &zero, &quarenta, RecusaTransferencia::kSemSaldo},
      {57, 90, &zero, nullptr, RecusaTransferencia::kNovoInativo},
      {57, 90, &quarenta, &quase, RecusaTransferencia::kNenhuma},  // exactly 999999.99
      {57, 90, &quarenta, &acima, RecusaTransferencia::kAcimaDoMaximo},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(verificar_transferencia(c.antigo, c.novo, c.sa, c.sn), c.r)
        << c.antigo << " -> " << c.novo << ": " << texto_recusa_transferencia(c.r);
  }
  EXPECT_STREQ(texto_recusa_transferencia(RecusaTransferencia::kMesmoCartao), "Cartao novo igual ao antigo");
  EXPECT_STREQ(texto_recusa_transferencia(RecusaTransferencia::kSemSaldo), "Cartao antigo sem saldo");
  EXPECT_STREQ(texto_recusa(Recusa::kTransferencia), "Transferencias nao se estornam");
}

// Both records replaced in place in one commit (the old card annulled at
// 0.00, the new one up by its balance, whichever comes first in the
// register, a hand edit's tail kept), every other line as it was; two lines
// journaled, numbered one after the other and naming each other; each card's
// history shows its own line; the receipt's values come back. Long for its
// table: one row a case, the checks written once for all of them.
TEST_F(Transferencia, BothCardsInOneCommitAndTwoLinesThatNameEachOther) {
  const struct {
    const char* nome;
    std::string antes, depois;
    int antigo, novo;
    std::string linhas;
  } casos[] = {
      {"old card first", kAntes, kDepois, 57, 90, kLinhas},
      {"new card first", registo("1#90#12.34#ANA SILVA#", "1#57#40.00#ANA#cauda"),
       registo("1#90#52.34#ANA SILVA#", "0#57#0.00#ANA#cauda"), 57, 90,
       "2;2026-12-16 09:00:00;TRANSFERENCIA;3;57;ANA;40.00;;40.00;0.00\r\n"
       "3;2026-12-16 09:00:00;TRANSFERENCIA;2;90;ANA SILVA;40.00;;12.34;52.34\r\n"},
      {"up to the cap exactly", registo("1#57#0.01#ANA#", "1#90#999999.98#ANA SILVA#"),
       registo("0#57#0.00#ANA#", "1#90#999999.99#ANA SILVA#"), 57, 90,
       "2;2026-12-16 09:00:00;TRANSFERENCIA;3;57;ANA;0.01;;0.01;0.00\r\n"
       "3;2026-12-16 09:00:00;TRANSFERENCIA;2;90;ANA SILVA;0.01;;999999.98;999999.99\r\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    reset_globals();
    write_file(kFicheiroRegisto, c.antes);
    write_file(kFicheiroDiario, kDiario);
    RecusaTransferencia recusa = RecusaTransferencia::kErroLeitura;
    Movimento s, e;
    const Feito f = a_.transferir("", c.antigo, c.novo, &recusa, &s, &e);
    ASSERT_EQ(f.r, Resposta::kOk) << texto_recusa_transferencia(recusa);
    EXPECT_EQ(recusa, RecusaTransferencia::kNenhuma);
    EXPECT_EQ(read_file(kFicheiroRegisto), c.depois);
    EXPECT_EQ(read_file(kFicheiroDiario), sealed(kDiario, c.linhas));
    EXPECT_EQ(linha_diario(s) + "\r\n" + linha_diario(e) + "\r\n", c.linhas);
    EXPECT_EQ(f.numero, 2);
    EXPECT_EQ(read_file(kFicheiroPendente), "") << "the mark was left";
    EXPECT_EQ(cliente, nullptr);
    EXPECT_EQ(temp, nullptr);
    std::vector<Movimento> h;
    ASSERT_TRUE(a_.historico(57, 16, &h));
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].op, Operacao::kTransferencia);
    EXPECT_EQ(h[0].refere, 3);
    ASSERT_TRUE(a_.historico(90, 16, &h));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].refere, 2);
    // The reprint finds the newest line and its pair; a reversal refuses.
    Movimento u, par;
    bool achado = false;
    ASSERT_TRUE(a_.ultimo_recibo(&u, &achado));
    ASSERT_TRUE(achado);
    EXPECT_EQ(u.numero, 3);
    ASSERT_TRUE(a_.movimento(u.refere, &par, &achado));
    ASSERT_TRUE(achado);
    EXPECT_EQ(linha_diario(par), linha_diario(s));
    Recusa r = Recusa::kNenhuma;
    Movimento o;
    EXPECT_EQ(a_.preparar_estorno(&o, &r), Resposta::kOk);
    EXPECT_EQ(r, Recusa::kTransferencia);
    // The start-up finds the two files agreeing.
    EXPECT_EQ(verificar_diario(), std::vector<std::string>{});
  }
}

// Every refusal, with nothing written: the same card twice, either card
// without an active record (never registered, or annulled), an old card at
// 0.00, a sum past 999999.99, a register that cannot be read.
TEST_F(Transferencia, EveryRefusalLeavesRegisterAndJournalAsTheyWere) {
  const struct {
    const char* nome;
    std::string registo;
    int antigo, novo;
    bool ler_falha;
    Resposta r;
    RecusaTransferencia recusa;
  } casos[] = {
      {"the same card", kAntes, 57, 57, false, Resposta::kRecusado, RecusaTransferencia::kMesmoCartao},
      {"old card never registered", kAntes, 58, 90, false, Resposta::kRecusado,
       RecusaTransferencia::kAntigoInativo},
      {"old card annulled", registo("1#57#40.00#ANA#", "0#90#5.00#ANA SILVA#"), 90, 57, false,
       Resposta::kRecusado, RecusaTransferencia::kAntigoInativo},
      {"new card annulled", registo("1#57#40.00#ANA#", "0#90#5.00#ANA SILVA#"), 57, 90, false,
       Resposta::kRecusado, RecusaTransferencia::kNovoInativo},
      {"old card at 0.00", registo("1#57#0.00#ANA#", "1#90#0#ANA SILVA#"), 57, 90, false, Resposta::kRecusado,
       RecusaTransferencia::kSemSaldo},
      {"the sum past the cap", registo("1#57#40.00#ANA#", "1#90#999960.00#ANA SILVA#"), 57, 90, false,
       Resposta::kRecusado, RecusaTransferencia::kAcimaDoMaximo},
      {"a register that cannot be read", kAntes, 57, 90, true, Resposta::kErroLeitura,
       RecusaTransferencia::kErroLeitura},
  };
  for (const auto& c : casos) {
    reset_globals();
    write_file(kFicheiroRegisto, c.registo);
    write_file(kFicheiroDiario, kDiario);
    guardar();
    FaultyFiles falhas;
    if (c.ler_falha) {
      falhas.only_file(kFicheiroRegisto);
      falhas.fail_from(files::Call::kPread, 1, EIO);
      files::use_calls(&falhas.table());
    }
    RecusaTransferencia recusa = RecusaTransferencia::kNenhuma;
    Movimento s, e;
    s.numero = -1;
    const Feito f = a_.transferir("", c.antigo, c.novo, &recusa, &s, &e);
    files::use_calls(nullptr);
    EXPECT_EQ(f.r, c.r) << c.nome;
    EXPECT_EQ(recusa, c.recusa) << c.nome << ": " << texto_recusa_transferencia(recusa);
    EXPECT_EQ(s.numero, -1) << c.nome << ": a refused transfer gave its lines";
    iguais_ao_guardado(c.nome);
  }
}

// A journal that cannot take the lines, or a register commit that fails
// after they were journaled: nothing changed, both lines gone, and the
// next transfer numbered as if the failed one never was.
TEST_F(Transferencia, AFailedJournalOrCommitChangesNothing) {
  const struct {
    const char* nome;
    bool diario;  // the failure on the journal, else on the register's commit
    files::Call call;
    int erro;
    Resposta r;
  } casos[] = {
      {"journal write (disk full)", true, files::Call::kWrite, ENOSPC, Resposta::kErroDiario},
      {"journal fsync", true, files::Call::kFsync, EIO, Resposta::kErroDiario},
      {"register rename", false, files::Call::kRename, EIO, Resposta::kErroGravacao},
      {"register fsync", false, files::Call::kFsync, ENOSPC, Resposta::kErroGravacao},
  };
  for (const auto& c : casos) {
    reset_globals();
    write_file(kFicheiroRegisto, kAntes);
    write_file(kFicheiroDiario, kDiario);
    guardar();
    {
      FaultyFiles falhas;
      if (c.diario) {
        falhas.only_file(kFicheiroDiario);
      } else {
        falhas.except_file(kFicheiroDiario);
        falhas.except_also(kFicheiroPendente);
      }
      falhas.fail(c.call, 1, c.erro);
      files::use_calls(&falhas.table());
      CapturedFd err(STDERR_FILENO);
      RecusaTransferencia recusa = RecusaTransferencia::kNenhuma;
      Movimento s, e;
      const Feito f = a_.transferir("", 57, 90, &recusa, &s, &e);
      err.take();
      files::use_calls(nullptr);
      EXPECT_GE(falhas.count(c.call), 1) << c.nome;
      EXPECT_EQ(f.r, c.r) << c.nome;
      if (c.diario) {
        EXPECT_EQ(f.erro, c.erro) << c.nome;
      }
    }
    iguais_ao_guardado(c.nome);
    EXPECT_EQ(read_file(kFicheiroPendente), "") << c.nome;
    RecusaTransferencia recusa = RecusaTransferencia::kNenhuma;
    Movimento s, e;
    ASSERT_EQ(a_.transferir("", 57, 90, &recusa, &s, &e).r, Resposta::kOk) << c.nome;
    EXPECT_EQ(read_file(kFicheiroRegisto), kDepois) << c.nome;
    EXPECT_EQ(read_file(kFicheiroDiario), sealed(kDiario, kLinhas)) << c.nome;
  }
}

// A stop between the journal lines and the commit: the next start takes
// both lines back, and says so once.
TEST_F(Transferencia, TheStartUpTakesBothLinesBackWhenTheCommitNeverCame) {
  write_file(kFicheiroRegisto, kAntes);
  write_file(kFicheiroDiario, kDiario);
  Movimento s, e;
  s.op = e.op = Operacao::kTransferencia;
  s.cartao = 57;
  e.cartao = 90;
  ASSERT_TRUE(acrescentar_par_ao_diario(&s, &e).ok());
  EXPECT_EQ(s.refere, 3);
  EXPECT_EQ(e.refere, 2);
  // As if killed here: the mark is on disk, the register untouched.
  reset_globals();
  const std::vector<std::string> ditos = verificar_diario();
  ASSERT_EQ(ditos.size(), 1u);
  EXPECT_EQ(
      ditos[0],
      "Diario de operacoes: operacao 2 (TRANSFERENCIA, cartao 57) nao chegou ao registo e foi retirada");
  EXPECT_EQ(read_file(kFicheiroDiario), kDiario);
  EXPECT_EQ(read_file(kFicheiroRegisto), kAntes);
}

// A register that does not hold the journal's last transfer (brought back
// from an older copy) is said at the start; one that does is not.
TEST_F(Transferencia, TheStartUpChecksTheRegisterAgainstTheLastTransfer) {
  const struct {
    const char* nome;
    std::string registo;
    bool desacordo;
  } casos[] = {
      {"both changed", kDepois, false},
      {"neither changed", kAntes, true},
      {"the new card not credited", registo("0#57#0.00#ANA#", "1#90#0#ANA SILVA#"), true},
  };
  for (const auto& c : casos) {
    reset_globals();
    write_file(kFicheiroRegisto, c.registo);
    write_file(kFicheiroDiario, kDiario + kLinhas);
    std::string desacordo;
    verificar_diario(&desacordo);
    EXPECT_EQ(desacordo, c.desacordo ? "Registo e diario nao conferem: operacao 3" : "") << c.nome;
  }
}

}  // namespace
