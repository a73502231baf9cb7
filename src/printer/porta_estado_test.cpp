// The printer's status before a printout, on a pseudo-terminal printer that
// answers DLE EOT as a real one does (or answers nothing), on a plain file,
// and on a line that holds or fails the question: what is asked, what goes
// out, what is recorded for the screens, and that no wait is repeated.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "funcoes.h"
#include "platform/serial.h"
#include "platform/serial_calls.h"
#include "printer/comandos.h"
#include "printer/escpos.h"
#include "printer/estado.h"
#include "printer/porta.h"
#include "support/capture.h"
#include "support/fixture.h"
#include "support/pty.h"
#include "support/serial_faults.h"

namespace {

using std::string;

const string kPergunta("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);
const string kTresPerguntas("\x01\x02\x04", 3);

// A small printout as the receipts make it: centred text, then the cut.
void imprimir_um() {
  justificar(1);
  std::snprintf(buffer, sizeof buffer, "Cartao n: 57\n");
  send_text();
  cut_paper();
}
string bytes_de_um() { return escpos::bytes_justificar(1) + "Cartao n: 57\n" + escpos::bytes_cut(); }

const char* problema() { return problema_impressora() ? problema_impressora() : "-"; }

class EstadoImpressora : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    std::snprintf(nome_com, sizeof nome_com, "COM1");
    velocidade = 9600;
  }
  void TearDown() override { reset_globals(); }
  TempWorkdir dir_{false};
};

struct CasoImpressora {
  const char* nome;
  PrinterStatus estado;
  Estado esperado;
  const char* mensagem;  // recorded for the screen; nullptr none
  bool imprime;
};

void PrintTo(const CasoImpressora& c, std::ostream* os) { *os << c.nome; }

class CadaEstado : public EstadoImpressora, public ::testing::WithParamInterface<CasoImpressora> {};

// Start-up learns that the printer answers; each printout then asks first
// (DLE EOT 1, 2, 4), and gets the printout's bytes exactly when it can
// print them. The held printout sends nothing at all, and the next one,
// with the printer mended, goes out whole.
TEST_P(CadaEstado, PerguntaAntesDeCadaImpressaoEImprimeSoSePuder) {
  const CasoImpressora& c = GetParam();
  PtyPort pty("COM1", true);
  pty.answer_status(kStatusReady);
  set_com_pin();
  EXPECT_EQ(sondar_impressora(), Estado::kPronta);
  EXPECT_EQ(problema_impressora(), nullptr);
  EXPECT_EQ(pty.questions(), kTresPerguntas);
  EXPECT_EQ(pty.drain(), "");

  pty.answer_status(c.estado);
  CapturedFd err(STDERR_FILENO);
  EXPECT_EQ(comecar_impressao(), c.esperado);
  imprimir_um();
  const string consola = err.take();
  EXPECT_EQ(pty.questions(), kTresPerguntas + kTresPerguntas);
  EXPECT_EQ(pty.drain(), c.imprime ? bytes_de_um() : "");
  EXPECT_STREQ(problema(), c.mensagem ? c.mensagem : "-");
  EXPECT_EQ(consola, c.imprime ? "" : string(c.mensagem) + "\n");
  esquecer_problema_impressora();

  pty.answer_status(kStatusReady);
  EXPECT_EQ(comecar_impressao(), Estado::kPronta);
  imprimir_um();
  EXPECT_EQ(pty.drain(), bytes_de_um());
  EXPECT_EQ(problema_impressora(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Impressoras, CadaEstado,
    ::testing::Values(
        CasoImpressora{"pronta", kStatusReady, Estado::kPronta, nullptr, true},
        CasoImpressora{"quase_no_fim", kStatusNearEnd, Estado::kPapelQuaseNoFim, "Papel quase no fim", true},
        CasoImpressora{"sem_papel", kStatusPaperOut, Estado::kSemPapel, "Impressora sem papel", false},
        CasoImpressora{"tampa_aberta", kStatusCoverOpen, Estado::kTampaAberta, "Tampa da impressora aberta",
                       false},
        CasoImpressora{"erro", PrinterStatus{0x1A, 0x52, 0x12}, Estado::kErro, "Erro na impressora", false}),
    [](const ::testing::TestParamInfo<CasoImpressora>& i) { return string(i.param.nome); });

// A printer out of paper at start-up: the first screen is told, and it is
// still a printer that answers.
TEST_F(EstadoImpressora, SemPapelNoArranqueFicaParaOPrimeiroEcra) {
  PtyPort pty("COM1", true);
  pty.answer_status(kStatusPaperOut);
  set_com_pin();
  CapturedFd err(STDERR_FILENO);
  EXPECT_EQ(sondar_impressora(), Estado::kSemPapel);
  EXPECT_EQ(err.take(), "Impressora sem papel\n");
  EXPECT_STREQ(problema(), "Impressora sem papel");
  esquecer_problema_impressora();
  pty.answer_status(kStatusReady);
  EXPECT_EQ(comecar_impressao(), Estado::kPronta);
  EXPECT_EQ(pty.questions(), kTresPerguntas + kTresPerguntas);
}

// A printer without the command (the line's own clock, run by hand): the
// start-up question goes out once and waits its half second once; from
// then on every printout is byte for byte what it always was, with no
// question, no read and no wait.
TEST_F(EstadoImpressora, ImpressoraCaladaEsperaSoAPrimeiraVez) {
  PtyPort pty("COM1", true);
  FaultyLine linha;
  set_com_pin();
  const long long t0 = linha.now_ms();
  EXPECT_EQ(sondar_impressora(), Estado::kSemResposta);
  EXPECT_GE(linha.now_ms() - t0, kLimiteEstadoMs);
  EXPECT_LE(linha.now_ms() - t0, kLimiteEstadoMs + 1);
  EXPECT_EQ(pty.drain(), kPergunta);
  EXPECT_EQ(problema_impressora(), nullptr);

  const long reads = linha.count(serial::Call::kRead), polls = linha.count(serial::Call::kPoll);
  const long long t1 = linha.now_ms();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(comecar_impressao(), Estado::kSemResposta);
    imprimir_um();
  }
  EXPECT_EQ(pty.drain(), bytes_de_um() + bytes_de_um() + bytes_de_um());
  EXPECT_EQ(linha.count(serial::Call::kRead), reads);
  EXPECT_EQ(linha.count(serial::Call::kPoll), polls);
  EXPECT_EQ(linha.now_ms(), t1);
  EXPECT_EQ(problema_impressora(), nullptr);
}

// A plain file standing in for the port is never asked: not a byte of a
// question in it, no read, no wait, and its printouts as they always were.
TEST_F(EstadoImpressora, FicheiroSimplesNaoEPerguntadoNemEspera) {
  write_file("COM1", "");
  FaultyLine linha;
  set_com_pin();
  EXPECT_EQ(sondar_impressora(), Estado::kSemResposta);
  EXPECT_EQ(comecar_impressao(), Estado::kSemResposta);
  imprimir_um();
  EXPECT_EQ(read_file("COM1"), bytes_de_um());
  EXPECT_EQ(linha.count(serial::Call::kRead), 0);
  EXPECT_EQ(linha.count(serial::Call::kPoll), 0);
  EXPECT_EQ(linha.count(serial::Call::kTcflush), 0);
  EXPECT_EQ(problema_impressora(), nullptr);
}

// Without the start-up's question (a port opened by itself), no printout
// asks anything, even of a printer that would answer.
TEST_F(EstadoImpressora, SemSondaNadaEPerguntado) {
  PtyPort pty("COM1", true);
  pty.answer_status(kStatusPaperOut);
  set_com_pin();
  EXPECT_EQ(comecar_impressao(), Estado::kSemResposta);
  imprimir_um();
  EXPECT_EQ(pty.questions(), "");
  EXPECT_EQ(pty.drain(), bytes_de_um());
}

// A printer that answered at start-up and then answers nothing (switched
// off, its cable out): the printout would be lost unseen, so it is held
// back and "Impressora nao responde" recorded; it is asked again next time.
TEST_F(EstadoImpressora, ImpressoraQueRespondiaECalaNaoRecebeAImpressao) {
  PtyPort pty("COM1", true);
  pty.answer_status(kStatusReady);
  FaultyLine linha(pty.calls());
  set_com_pin();
  EXPECT_EQ(sondar_impressora(), Estado::kPronta);
  pty.stop_answering();
  CapturedFd err(STDERR_FILENO);
  EXPECT_EQ(comecar_impressao(), Estado::kCalada);
  imprimir_um();
  EXPECT_EQ(err.take(), "Impressora nao responde\n");
  EXPECT_STREQ(problema(), kImpressoraNaoResponde);
  EXPECT_EQ(pty.drain(), "");
  pty.answer_status(kStatusReady);
  EXPECT_EQ(comecar_impressao(), Estado::kPronta);
  imprimir_um();
  EXPECT_EQ(pty.drain(), bytes_de_um());
}

// A printer that said XOFF holds the line: the question cannot leave, the
// half second ends the wait (the line's clock, by hand), the question is
// thrown away, and the printout goes the way it always went. Nothing is
// learned: once the printer says XON, the next printout asks it.
TEST_F(EstadoImpressora, LinhaParadaPorXoffNaoPrendeAPergunta) {
  PtyPort pty("COM1", true);
  struct termios t = pty.settings();
  t.c_iflag |= IXON;
  pty.apply(t);
  pty.answer_status(kStatusReady);
  FaultyLine linha(pty.calls());
  set_com_pin();
  pty.send_xoff();
  const long long t0 = linha.now_ms();
  EXPECT_EQ(sondar_impressora(), Estado::kSemResposta);
  EXPECT_GE(linha.now_ms() - t0, kLimiteEstadoMs);
  EXPECT_LE(linha.now_ms() - t0, kLimiteEstadoMs + serial::kHookPeriodMs);
  EXPECT_EQ(pty.questions(), "");
  pty.send_xon();
  EXPECT_EQ(comecar_impressao(), Estado::kPronta);
  imprimir_um();
  EXPECT_EQ(pty.questions(), kTresPerguntas);
  EXPECT_EQ(pty.drain(), bytes_de_um());
}

// Every call of the question can fail (cut at its first use): the printout
// then goes out as it always did, nothing is recorded, and the printer is
// asked again next time.
TEST_F(EstadoImpressora, CadaChamadaDaPerguntaPodeFalhar) {
  const serial::Call chamadas[] = {serial::Call::kTcflush, serial::Call::kWrite, serial::Call::kPoll,
                                   serial::Call::kRead};
  for (serial::Call chamada : chamadas) {
    SCOPED_TRACE(static_cast<int>(chamada));
    reset_globals();
    std::snprintf(nome_com, sizeof nome_com, "COM1");
    velocidade = 9600;
    PtyPort pty("COM1", true);
    pty.answer_status(kStatusReady);
    FaultyLine linha(pty.calls());
    set_com_pin();
    EXPECT_EQ(sondar_impressora(), Estado::kPronta);
    pty.answer_status(kStatusPaperOut);
    linha.fail(chamada, 1, EIO);
    EXPECT_EQ(comecar_impressao(), Estado::kSemResposta);
    imprimir_um();
    EXPECT_EQ(problema_impressora(), nullptr);
    EXPECT_EQ(pty.drain(), bytes_de_um());
    EXPECT_EQ(comecar_impressao(), Estado::kSemPapel);
    esquecer_problema_impressora();
  }
}

// Bytes that are no status answer (XOFF sent as data on a line without
// software flow control) are passed over: a printer whose answer to DLE EOT
// 1 is one leaves two answers only, which is no whole answer; it prints
// as always, and it is still one that answers.
TEST_F(EstadoImpressora, BytesQueNaoSaoRespostaNaoContam) {
  PtyPort pty("COM1", true);
  pty.answer_status(PrinterStatus{0x13, 0x12, 0x1E});
  FaultyLine linha(pty.calls());
  set_com_pin();
  EXPECT_EQ(sondar_impressora(), Estado::kSemResposta);
  pty.answer_status(kStatusNearEnd);
  EXPECT_EQ(comecar_impressao(), Estado::kPapelQuaseNoFim);
}

}  // namespace
