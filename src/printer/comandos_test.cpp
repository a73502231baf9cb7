// The printer commands on the wire: every command through the real port
// code into a pseudo-terminal named COM1, compared byte for byte.
#include "printer/comandos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <string>

#include "funcoes.h"
#include "printer/escpos.h"
#include "printer/porta.h"
#include "support/capture.h"
#include "support/fixture.h"
#include "support/pty.h"

namespace {

using std::string;

// One row describes the same call twice: comando sends it through hPort, bytes_puros builds its
// bytes without a port. Both are compared with esperado, written out by hand, so a wrong byte in
// escpos.h shows even though the sending code uses the same functions.
struct Caso {
  const char* nome;
  std::function<void()> comando;
  std::function<string()> bytes_puros;  // the escpos.h function for the same call
  string esperado;
};

// Appends value by value, so a zero byte counts like any other: B({0x1D, 0x21, 0x00}) has length
// 3, where a plain string literal would end at the 0x00.
string B(std::initializer_list<int> v) {
  string s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}

// GoogleTest finds this overload by argument lookup and prints the call's name in a failure,
// instead of dumping the object's raw bytes.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

// Besides the usual arguments, the rows pin what out-of-range ones become: justificar(7) falls
// back to left (0x30), sublinhar(5,1) stops at thickness 2 (0x32), altura(9,1) at size byte 0x44.
// An empty esperado means the call must send nothing. The names must stay different after
// nome_do_teste, as GoogleTest refuses duplicate test names.
const Caso kCasos[] = {
    {"enter(0)", [] { enter(0); }, [] { return escpos::bytes_enter(0); }, ""},
    {"enter(-3)", [] { enter(-3); }, [] { return escpos::bytes_enter(-3); }, ""},
    {"enter(1)", [] { enter(1); }, [] { return escpos::bytes_enter(1); }, "\n"},
    {"enter(6)", [] { enter(6); }, [] { return escpos::bytes_enter(6); }, "\n\n\n\n\n\n"},
    {"justificar(0)", [] { justificar(0); }, [] { return escpos::bytes_justificar(0); },
     B({0x1B, 0x61, 0x30})},
    {"justificar(1)", [] { justificar(1); }, [] { return escpos::bytes_justificar(1); },
     B({0x1B, 0x61, 0x31})},
    {"justificar(2)", [] { justificar(2); }, [] { return escpos::bytes_justificar(2); },
     B({0x1B, 0x61, 0x32})},
    {"justificar(7)", [] { justificar(7); }, [] { return escpos::bytes_justificar(7); },
     B({0x1B, 0x61, 0x30})},
    {"justificar(-1)", [] { justificar(-1); }, [] { return escpos::bytes_justificar(-1); },
     B({0x1B, 0x61, 0x30})},
    {"altura(0,1)", [] { altura(0, 1); }, [] { return escpos::bytes_altura(0, 1); }, B({0x1D, 0x21, 0x00})},
    {"altura(1,1)", [] { altura(1, 1); }, [] { return escpos::bytes_altura(1, 1); }, B({0x1D, 0x21, 0x01})},
    {"altura(2,1)", [] { altura(2, 1); }, [] { return escpos::bytes_altura(2, 1); }, B({0x1D, 0x21, 0x22})},
    {"altura(3,1)", [] { altura(3, 1); }, [] { return escpos::bytes_altura(3, 1); }, B({0x1D, 0x21, 0x33})},
    {"altura(4,1)", [] { altura(4, 1); }, [] { return escpos::bytes_altura(4, 1); }, B({0x1D, 0x21, 0x44})},
    {"altura(9,1)", [] { altura(9, 1); }, [] { return escpos::bytes_altura(9, 1); }, B({0x1D, 0x21, 0x44})},
    {"altura(-1,1)", [] { altura(-1, 1); }, [] { return escpos::bytes_altura(-1, 1); },
     B({0x1D, 0x21, 0x00})},
    {"altura(3,0)", [] { altura(3, 0); }, [] { return escpos::bytes_altura(3, 0); }, B({0x1D, 0x21, 0x00})},
    // Modes no caller passes: above 4 like 1, negative like 0, 2 to 4 nothing.
    {"altura(2,5)", [] { altura(2, 5); }, [] { return escpos::bytes_altura(2, 5); }, B({0x1D, 0x21, 0x22})},
    {"altura(2,-1)", [] { altura(2, -1); }, [] { return escpos::bytes_altura(2, -1); },
     B({0x1D, 0x21, 0x00})},
    {"altura(2,2)", [] { altura(2, 2); }, [] { return escpos::bytes_altura(2, 2); }, ""},
    {"altura(2,4)", [] { altura(2, 4); }, [] { return escpos::bytes_altura(2, 4); }, ""},
    {"sublinhar(0,0)", [] { sublinhar(0, 0); }, [] { return escpos::bytes_sublinhar(0, 0); },
     B({0x1B, 0x2D, 0x30})},
    {"sublinhar(2,0)", [] { sublinhar(2, 0); }, [] { return escpos::bytes_sublinhar(2, 0); },
     B({0x1B, 0x2D, 0x30})},
    {"sublinhar(1,1)", [] { sublinhar(1, 1); }, [] { return escpos::bytes_sublinhar(1, 1); },
     B({0x1B, 0x2D, 0x31})},
    {"sublinhar(2,1)", [] { sublinhar(2, 1); }, [] { return escpos::bytes_sublinhar(2, 1); },
     B({0x1B, 0x2D, 0x32})},
    {"sublinhar(5,1)", [] { sublinhar(5, 1); }, [] { return escpos::bytes_sublinhar(5, 1); },
     B({0x1B, 0x2D, 0x32})},
    {"sublinhar(-1,1)", [] { sublinhar(-1, 1); }, [] { return escpos::bytes_sublinhar(-1, 1); },
     B({0x1B, 0x2D, 0x30})},
    // Thickness 0 with mode 1: the whole "off" command, never a half one.
    {"sublinhar(0,1)", [] { sublinhar(0, 1); }, [] { return escpos::bytes_sublinhar(0, 1); },
     B({0x1B, 0x2D, 0x30})},
    // Unknown mode: nothing, unless the thickness is negative.
    {"sublinhar(1,3)", [] { sublinhar(1, 3); }, [] { return escpos::bytes_sublinhar(1, 3); }, ""},
    {"sublinhar(-2,3)", [] { sublinhar(-2, 3); }, [] { return escpos::bytes_sublinhar(-2, 3); },
     B({0x1B, 0x2D, 0x30})},
    {"abrir_gaveta()", [] { abrir_gaveta(); }, [] { return escpos::bytes_gaveta(); },
     B({0x1B, 0x70, 0x00, 0x28, 0x30})},
};

// Members are built in declaration order and destroyed in reverse, so dir_ is there before pty_
// and outlives it. Keep that order: the port is named by a relative path, COM1.
class PrinterCommandBytes : public ::testing::TestWithParam<Caso> {
 protected:
  // The port name and speed come after reset_globals, so that the reset cannot undo them. The port
  // itself is opened later, by the test.
  void SetUp() override {
    reset_globals();
    std::snprintf(nome_com, sizeof nome_com, "COM1");
    velocidade = 19200;
  }
  void TearDown() override { reset_globals(); }
  TempWorkdir dir_{false};
  PtyPort pty_;
};

// Checks the pure function first, then the wire. The line must be empty once the port is open, so
// whatever drain returns later came from the command alone.
TEST_P(PrinterCommandBytes, ExactBytesOneWritePerByte) {
  const Caso& c = GetParam();
  EXPECT_EQ(c.bytes_puros(), c.esperado) << "escpos.h disagrees";
  set_com_pin();
  ASSERT_NE(hPort, serial::kInvalid);
  ASSERT_EQ(pty_.drain(), "");

  // The count is taken right around the call, so writes made while opening the port stay out of
  // it. A negative count skips the comparison; otherwise enter(6) must add 6 writes and enter(0)
  // none.
  const long antes = write_calls();
  c.comando();
  const long depois = write_calls();
  EXPECT_EQ(pty_.drain(), c.esperado);
  if (antes >= 0) {
    EXPECT_EQ(depois - antes, static_cast<long>(c.esperado.size())) << "write calls";
  }
  // escrever sets written after each byte. A command with no bytes never enters that loop and
  // leaves the old value, which says nothing about this call.
  if (!c.esperado.empty()) {
    EXPECT_EQ(written, 1) << "the last write was not of one byte";
  }
}

// Test names from the calls: "altura(-1,1)" -> "altura_m1_1".
string nome_do_teste(const ::testing::TestParamInfo<Caso>& i) {
  string n;
  for (const char* p = i.param.nome; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      n += *p;
    } else if (*p == '-') {
      // The sign must survive in the name: without the 'm', justificar(1) and justificar(-1) would
      // both become justificar_1.
      n += 'm';
    } else if (*p == '(' || *p == ',' || *p == '_') {
      // A closing parenthesis matches no branch and is dropped, so "enter(0)" gives "enter_0" and
      // "abrir_gaveta()" gives "abrir_gaveta_".
      n += '_';
    }
  }
  return n;
}

INSTANTIATE_TEST_SUITE_P(PrinterTodos, PrinterCommandBytes, ::testing::ValuesIn(kCasos), nome_do_teste);

// Has no PtyPort member, because the tests differ in what COM1 is: a pseudo-terminal, a link to
// nothing or a plain file. Each test puts its COM1 in place before it calls set_com_pin.
class PrinterCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    std::snprintf(nome_com, sizeof nome_com, "COM1");
    velocidade = 19200;
  }
  void TearDown() override { reset_globals(); }
  TempWorkdir dir_{false};
};

// The text is placed in buffer before sublinhar(1, 1), yet the underline command must arrive
// first, since commands write at once and the text waits for send_text. A caller that wants a
// command after its text has to send the text first.
TEST_F(PrinterCommands, CommandGoesOutAheadOfTextWaitingInBuffer) {
  PtyPort pty;
  set_com_pin();
  std::snprintf(buffer, sizeof buffer, "Cartao <<>> Saldo\n");
  sublinhar(1, 1);
  send_text();
  sublinhar(2, 0);
  EXPECT_EQ(pty.drain(), B({0x1B, 0x2D, 0x31}) + "Cartao <<>> Saldo\n" + B({0x1B, 0x2D, 0x30}));
}

// The expected bytes are 1B 61 31 from justificar(1), 1B 69 from the cut, then the text, which
// shows that the port works after the cut without another set_com_pin by the caller.
TEST_F(PrinterCommands, CutSendsEscIThenReopensThePort) {
  PtyPort pty;
  set_com_pin();
  justificar(1);
  cut_paper();
  ASSERT_NE(hPort, serial::kInvalid);
  // The reopened port is held again: nobody else can open it.
  EXPECT_EQ(serial::open_port("COM1"), serial::kInvalid);
  // ... and it is configured again (raw output: the LF stays a LF).
  std::snprintf(buffer, sizeof buffer, "abc\n");
  send_text();
  EXPECT_EQ(pty.drain(), B({0x1B, 0x61, 0x31, 0x1B, 0x69}) + "abc\n");
}

TEST_F(PrinterCommands, CutOnAMissingPortWritesNothingAndReportsAgain) {
  // COM1 links to a device that is not there (an unplugged adapter).
  ASSERT_EQ(symlink("/dev/tolvenar-nao-existe", "COM1"), 0);
  // The captures start before set_com_pin so that its first report is caught too.
  CapturedFd err(2), out(1);
  set_com_pin();
  abrir_gaveta();
  std::snprintf(buffer, sizeof buffer, "perdido\n");
  send_text();
  cut_paper();
  const string erro = err.take(), saida = out.take();
  EXPECT_EQ(hPort, serial::kInvalid);
  // The text is given up, not kept for later: buffer is emptied even though no port took it.
  EXPECT_EQ(buffer[0], '\0');
  const string uma = "Problema na porta serie\nImpossivel abrir Porta: COM1\nVelocidade: 19200\n";
  // Two reports, one for each set_com_pin: the test's own and the one inside cut_paper. The drawer
  // command and send_text add none.
  EXPECT_EQ(erro, uma + uma);
  EXPECT_EQ(saida, "");
}

// A refused speed is reported on stdout, while a port that cannot be opened is reported on stderr.
// Here the port stays usable: the cut's 1B 69 and the "x" both arrive, and the message comes twice
// because cut_paper calls set_com_pin again.
TEST_F(PrinterCommands, CutWithRejectedSpeedReportsAgainAndStillSends) {
  velocidade = 4800;
  PtyPort pty("COM1", /*raw=*/true);
  CapturedFd err(2), out(1);
  set_com_pin();
  cut_paper();
  std::snprintf(buffer, sizeof buffer, "x");
  send_text();
  const string erro = err.take(), saida = out.take();
  const string duas = "Problema na porta serie\nVelocidade incorrecta\n";
  EXPECT_EQ(saida, duas + duas);
  EXPECT_EQ(erro, "");
  EXPECT_EQ(pty.drain(), B({0x1B, 0x69}) + "x");
}

// A plain file leaves dcb.valid false, but that is no error: nothing is reported and the bytes are
// written. The file is opened three times (at the start, after fechar_porta and by the cut), and
// each new open must add to what is there rather than truncate or overwrite it.
TEST_F(PrinterCommands, PlainFileAsPortCollectsEveryByteAcrossCuts) {
  write_file("COM1", "");
  CapturedFd err(2), out(1);
  set_com_pin();
  EXPECT_FALSE(dcb.valid);
  abrir_gaveta();
  fechar_porta();
  set_com_pin();
  justificar(1);
  std::snprintf(buffer, sizeof buffer, "Cartao n: 42\n");
  send_text();
  enter(2);
  cut_paper();
  std::snprintf(buffer, sizeof buffer, "depois\n");
  send_text();
  fechar_porta();
  // Set by hand so that hPort says "no port" from here on, whatever fechar_porta leaves in it.
  hPort = serial::kInvalid;
  const string erro = err.take(), saida = out.take();
  EXPECT_EQ(saida, "");
  EXPECT_EQ(erro, "");
  // Three line feeds follow the 42: one ends the text itself and two come from enter(2).
  EXPECT_EQ(read_file("COM1"), escpos::bytes_gaveta() + escpos::bytes_justificar(1) + "Cartao n: 42\n\n\n" +
                                   escpos::bytes_cut() + "depois\n");
}

}  // namespace
