// The file register's changes act on the card they are given, whatever card
// the operation was begun on, and keep every byte of the lines they do not
// change.
#include "register/armazem_ficheiro.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/lines.h"
#include "register/diario.h"
#include "register/registo.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/workdir_test.h"

namespace {

class ArmazemFicheiroTest : public WorkdirTest {
 protected:
  FixedClock relogio_;
  ArmazemFicheiro a_;
};

const std::string kRegisto =
    "Estado#Cartao#Saldo#Nome#\r\n"
    "1#11#5.00#RUI#\r\n"
    "1#57#11.00#ANA#\r\n";

// Looked up card 57, then changed card 11: card 11 gets the change and its
// journal line, card 57 keeps its record byte for byte. A card with no
// active record is refused with nothing written.
TEST_F(ArmazemFicheiroTest, CadaOperacaoActuaNoCartaoQueRecebe) {
  const struct {
    const char* nome;
    Feito (*fazer)(ArmazemFicheiro& a, int cartao);
    std::string registo_11;
  } casos[] = {
      {"creditar", [](ArmazemFicheiro& a, int c) { return a.creditar(novo_op_id(), c, 2000, 100); },
       "1#11#6.00#RUI#"},
      {"pagar", [](ArmazemFicheiro& a, int c) { return a.pagar(novo_op_id(), c, 200); }, "1#11#3.00#RUI#"},
      {"anular", [](ArmazemFicheiro& a, int c) { return a.anular(novo_op_id(), c); }, "0#11#5.00#RUI#"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file(kFicheiroRegisto, kRegisto);
    std::remove(kFicheiroDiario);
    Cliente ana;
    ASSERT_EQ(a_.consultar(57, &ana), Resposta::kOk);
    const Feito f = c.fazer(a_, 11);
    ASSERT_EQ(f.r, Resposta::kOk);
    EXPECT_EQ(f.antes, 500);
    EXPECT_EQ(read_file(kFicheiroRegisto),
              "Estado#Cartao#Saldo#Nome#\r\n" + c.registo_11 + "\r\n1#57#11.00#ANA#\r\n");
    const std::string diario = read_file(kFicheiroDiario);
    EXPECT_NE(diario.find(";11;RUI;"), std::string::npos) << diario;
    EXPECT_EQ(diario.find(";57;"), std::string::npos) << diario;

    // Without a look-up first, and on a card that is not there.
    write_file(kFicheiroRegisto, kRegisto);
    EXPECT_EQ(c.fazer(a_, 11).r, Resposta::kOk);
    EXPECT_EQ(read_file(kFicheiroRegisto),
              "Estado#Cartao#Saldo#Nome#\r\n" + c.registo_11 + "\r\n1#57#11.00#ANA#\r\n");
    write_file(kFicheiroRegisto, kRegisto);
    EXPECT_EQ(c.fazer(a_, 99).r, Resposta::kNaoEncontrado);
    EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
    a_.terminar();
  }
}

// A register with LF line ends keeps a CR that is not before an LF as data:
// a credit of another card leaves every other line byte for byte, with no
// line split and no empty line added.
TEST_F(ArmazemFicheiroTest, UmCrDentroDeUmaLinhaFicaNaLinha) {
  const struct {
    const char* nome;
    std::string antes, depois;
  } casos[] = {
      {"CR inside a record", "H\r\n1#61#1.00#EVA\rX#\r\n1#62#2.00#RUI#\r\n",
       "H\r\n1#61#1.00#EVA\rX#\r\n1#62#2.10#RUI#\r\n"},
      {"CR CR LF line ends", "H\r\r\n1#61#1.00#EVA#\r\r\n1#62#2.00#RUI#\r\r\n",
       "H\r\r\n1#61#1.00#EVA#\r\r\n1#62#2.10#RUI#\r\r\n"},
      // Lines that end with CR alone are still one record each.
      {"CR-only register", "H\r1#61#1.00#EVA#\r1#62#2.00#RUI#\r",
       "H\r\n1#61#1.00#EVA#\r\n1#62#2.10#RUI#\r\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file(kFicheiroRegisto, c.antes);
    std::remove(kFicheiroDiario);
    Cliente rui;
    ASSERT_EQ(a_.consultar(62, &rui), Resposta::kOk);
    ASSERT_EQ(a_.creditar(novo_op_id(), 62, 200, 10).r, Resposta::kOk);
    EXPECT_EQ(read_file(kFicheiroRegisto), c.depois);
  }
}

// A register that cannot be opened, or a damaged one, is the failure of the
// call that meets it: the answer is a failure, paragem() holds the stop's
// message for the layer above, nothing is written and the process goes on.
// Long for its table: one row a case, the checks written once for all of
// them.
TEST_F(ArmazemFicheiroTest, UmaFalhaQueParaOTerminalEDevolvida) {
  // A damaged stretch (no line end within LineReader::kMaxLine) as line 4,
  // after card 57.
  const std::string danificado = kRegisto + std::string(2 * LineReader::kMaxLine, 'z') + "\r\n";
  char msg_danificado[160];
  std::snprintf(msg_danificado, sizeof msg_danificado, kErroLinhaLonga, 4L);
  const struct {
    const char* nome;
    const std::string* registo;  // nullptr: no register file
    const char* mensagem;
    // Makes the call and says whether it answered a failure.
    bool (*falhou)(ArmazemFicheiro& a);
  } casos[] = {
      {"consultar", nullptr, kErroRegisto,
       [](ArmazemFicheiro& a) {
         Cliente c;
         return a.consultar(57, &c) == Resposta::kErroLeitura;
       }},
      {"verificar_novo", nullptr, kErroRegisto,
       [](ArmazemFicheiro& a) { return a.verificar_novo(90) == Resposta::kErroLeitura; }},
      {"creditar", nullptr, kErroRegisto,
       [](ArmazemFicheiro& a) { return a.creditar(novo_op_id(), 57, 100, 10).r == Resposta::kErroLeitura; }},
      {"procurar", nullptr, kErroRegisto,
       [](ArmazemFicheiro& a) {
         std::vector<Cliente> v;
         return !a.procurar("ANA", &v);
       }},
      {"saldos", nullptr, kErroRegisto,
       [](ArmazemFicheiro& a) {
         std::int64_t total = 0;
         long n = 0;
         return !a.saldos(&total, &n);
       }},
      {"transferir", nullptr, kErroRegisto,
       [](ArmazemFicheiro& a) {
         RecusaTransferencia r;
         Movimento s, e;
         return a.transferir(novo_op_id(), 57, 11, &r, &s, &e).r == Resposta::kErroLeitura;
       }},
      {"consultar, damaged after the card: terminar", &danificado, msg_danificado,
       [](ArmazemFicheiro& a) {
         Cliente c;
         if (a.consultar(57, &c) != Resposta::kOk || !a.paragem().ok()) return false;
         a.terminar();
         return true;
       }},
      {"consultar, damaged before the card", &danificado, msg_danificado,
       [](ArmazemFicheiro& a) {
         Cliente c;
         return a.consultar(90, &c) == Resposta::kErroLeitura;
       }},
      {"creditar, damaged after the card", &danificado, msg_danificado,
       [](ArmazemFicheiro& a) {
         Cliente c;
         if (a.consultar(11, &c) != Resposta::kOk) return false;
         return a.creditar(novo_op_id(), 11, 100, 10).r == Resposta::kErroLeitura;
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::remove(kFicheiroRegisto);
    std::remove(kFicheiroDiario);
    if (c.registo) write_file(kFicheiroRegisto, *c.registo);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(c.falhou(a_));
    // The stop says it all: nothing of it on standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const Status s = a_.paragem();
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.mensagem);
    if (c.registo) {
      EXPECT_EQ(read_file(kFicheiroRegisto), *c.registo);
    } else {
      EXPECT_FALSE(file_exists(kFicheiroRegisto));
    }
    // No journal line stays for a change that was not made.
    EXPECT_EQ(read_file(kFicheiroDiario).find(";57;"), std::string::npos);
    EXPECT_EQ(read_file(kFicheiroDiario).find(";11;"), std::string::npos);
    // The process goes on: the next call on a whole register works.
    write_file(kFicheiroRegisto, kRegisto);
    Cliente ana;
    EXPECT_EQ(a_.consultar(57, &ana), Resposta::kOk);
    EXPECT_TRUE(a_.paragem().ok());
    a_.terminar();
  }
}

}  // namespace
