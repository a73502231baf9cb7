// The serial link: opening by the port-name rule, line settings read back on
// a real pseudo-terminal, console reports, the print buffer and the
// exclusive open.
#include "printer/porta.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "funcoes.h"
#include "platform/serial.h"
#include "support/captura.h"
#include "support/fixture.h"
#include "support/pty.h"

namespace {

using std::string;

class SerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    std::snprintf(nome_com, sizeof nome_com, "COM1");
    velocidade = 19200;
  }
  void TearDown() override { reset_globals(); }
  TempWorkdir dir_{false};
};

// ---- Port names ----

struct Nome {
  const char* nome;
  const char* no_directorio;  // what stands in the working directory under that name
  const char* caminho;
};

class SerialResolvePath : public SerialPort, public ::testing::WithParamInterface<Nome> {};

TEST_P(SerialResolvePath, NameRule) {
  const Nome& n = GetParam();
  if (string(n.no_directorio) == "ficheiro") write_file(n.nome, "");
  if (string(n.no_directorio) == "link-partido") {
    ASSERT_EQ(symlink("/nao/existe", n.nome), 0);
  }
  EXPECT_EQ(serial::resolve_path(n.nome), n.caminho);
}

INSTANTIATE_TEST_SUITE_P(SerialTabela, SerialResolvePath,
                         ::testing::Values(Nome{"COM1", "", "/dev/ttyS0"}, Nome{"COM4", "", "/dev/ttyS3"},
                                           Nome{"com2", "", "/dev/ttyS1"}, Nome{"COM12", "", "/dev/ttyS11"},
                                           Nome{"COM0", "", "COM0"}, Nome{"COMX", "", "COMX"},
                                           Nome{"COM", "", "COM"}, Nome{"LPT1", "", "LPT1"},
                                           Nome{"CO\n", "", "CO\n"}, Nome{"COM1", "ficheiro", "COM1"},
                                           Nome{"COM1", "link-partido", "COM1"}));

// ---- Line settings ----

struct Linha {
  int velocidade;
  speed_t esperada;
  bool fluxo;  // flow control (RTS/CTS and XON/XOFF) set before the open
};

class SerialSettings : public SerialPort, public ::testing::WithParamInterface<Linha> {};

TEST_P(SerialSettings, AcceptedSpeedGives8N1RawOutputAndKeepsFlowControl) {
  const Linha& l = GetParam();
  velocidade = l.velocidade;
  PtyPort pty;
  struct termios antes = pty.settings();
  ASSERT_TRUE(antes.c_oflag & OPOST) << "a fresh pty should be cooked";
  antes.c_cflag |= PARENB | CSTOPB;
  antes.c_cflag = (antes.c_cflag & ~CSIZE) | CS7;
  if (l.fluxo) {
    antes.c_cflag |= CRTSCTS;
    antes.c_iflag |= IXON | IXOFF;
  } else {
    antes.c_cflag &= ~CRTSCTS;
    antes.c_iflag &= ~(IXON | IXOFF);
  }
  pty.apply(antes);

  CapturedFd err(2), out(1);
  set_com_pin();
  const string erro = err.take(), saida = out.take();
  EXPECT_EQ(saida, "");
  EXPECT_EQ(erro, "");
  ASSERT_NE(hPort, serial::kInvalid);
  EXPECT_TRUE(dcb.valid);

  const struct termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), l.esperada);
  EXPECT_EQ(cfgetispeed(&t), l.esperada);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ(bool(t.c_cflag & CRTSCTS), l.fluxo);
  EXPECT_EQ(bool(t.c_iflag & IXON), l.fluxo);
  EXPECT_EQ(bool(t.c_iflag & IXOFF), l.fluxo);

  // Raw output: every byte value reaches the line unchanged.
  string todos;
  for (int c = 0; c < 256; ++c) todos += static_cast<char>(c);
  ASSERT_EQ(serial::write_all(hPort, todos.data(), todos.size()), 256);
  EXPECT_EQ(pty.drain(), todos);
}

INSTANTIATE_TEST_SUITE_P(SerialVelocidades, SerialSettings,
                         ::testing::Values(Linha{9600, B9600, false}, Linha{19200, B19200, true},
                                           Linha{19200, B19200, false}, Linha{115200, B115200, true}));

TEST_F(SerialPort, RejectedSpeedTwoLinesOnStdoutPortOpenWithDriverSettings) {
  velocidade = 4800;
  PtyPort pty;
  const struct termios antes = pty.settings();
  CapturedFd err(2), out(1);
  set_com_pin();
  const string erro = err.take(), saida = out.take();
  EXPECT_EQ(saida, "Problema na porta serie\nVelocidade incorrecta\n");
  EXPECT_EQ(erro, "");
  ASSERT_NE(hPort, serial::kInvalid);
  const struct termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&antes));
  EXPECT_EQ(t.c_cflag, antes.c_cflag);
  EXPECT_EQ(t.c_oflag, antes.c_oflag);
  // Bytes still go out, at the driver's (cooked) settings.
  std::snprintf(buffer, sizeof buffer, "ab\n");
  send_text();
  EXPECT_EQ(pty.drain(), "ab\r\n");
}

struct Falta {
  const char* nome;
  bool link_partido;  // a link of that name to a device that is not there
  int velocidade;
  const char* erro;
};

class SerialMissingPort : public SerialPort, public ::testing::WithParamInterface<Falta> {};

TEST_P(SerialMissingPort, ThreeLinesOnStderrAndNoPort) {
  const Falta& f = GetParam();
  std::memset(nome_com, 0, sizeof nome_com);
  std::snprintf(nome_com, sizeof nome_com, "%s", f.nome);
  velocidade = f.velocidade;
  if (f.link_partido) {
    ASSERT_EQ(symlink("/dev/tolvenar-nao-existe", f.nome), 0);
  }
  CapturedFd err(2), out(1);
  set_com_pin();
  const string erro = err.take(), saida = out.take();
  EXPECT_EQ(erro, f.erro);
  EXPECT_EQ(saida, "");
  EXPECT_EQ(hPort, serial::kInvalid);
}

INSTANTIATE_TEST_SUITE_P(
    SerialCasos, SerialMissingPort,
    ::testing::Values(Falta{"COM1", true, 19200,
                            "Problema na porta serie\nImpossivel abrir Porta: COM1\nVelocidade: 19200\n"},
                      Falta{"COM3", true, 4800,
                            "Problema na porta serie\nImpossivel abrir Porta: COM3\nVelocidade: 4800\n"},
                      Falta{"XYZ", false, -5,
                            "Problema na porta serie\nImpossivel abrir Porta: XYZ\nVelocidade: -5\n"}));

// ---- The print buffer ----

TEST_F(SerialPort, SendTextWritesTheTextOnceAndEmptiesTheBuffer) {
  PtyPort pty;
  set_com_pin();
  std::snprintf(buffer, sizeof buffer, "abc");
  buffer[4] = 'z';  // beyond the terminator: not sent, not cleared

  long antes = write_calls();
  send_text();
  long depois = write_calls();
  EXPECT_EQ(pty.drain(), "abc");
  EXPECT_EQ(written, 3);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'b');
  EXPECT_EQ(buffer[4], 'z');
  if (antes >= 0) {
    EXPECT_EQ(depois - antes, 1);
  }

  antes = write_calls();
  send_text();
  depois = write_calls();
  EXPECT_EQ(pty.drain(), "");
  EXPECT_EQ(written, 0);
  if (antes >= 0) {
    EXPECT_EQ(depois - antes, 0);
  }
}

TEST_F(SerialPort, SendTextOfAFullBufferSendsAll1999Characters) {
  PtyPort pty;
  set_com_pin();
  std::memset(buffer, 'x', sizeof buffer - 1);
  buffer[sizeof buffer - 1] = '\0';
  send_text();
  EXPECT_EQ(pty.drain(), string(1999, 'x'));
  EXPECT_EQ(written, 1999);
}

// ---- Exclusive open ----

class SerialExclusive : public SerialPort, public ::testing::WithParamInterface<bool> {};

TEST_P(SerialExclusive, SecondOpenFailsWhileHeldAndWorksAfterClose) {
  const bool plain_file = GetParam();
  std::unique_ptr<PtyPort> pty;
  if (plain_file) {
    write_file("COM1", "");
  } else {
    pty = std::make_unique<PtyPort>();
  }
  const serial::Handle a = serial::open_port("COM1");
  ASSERT_NE(a, serial::kInvalid);
  EXPECT_EQ(serial::open_port("COM1"), serial::kInvalid);
  serial::close_port(a);
  const serial::Handle b = serial::open_port("COM1");
  EXPECT_NE(b, serial::kInvalid);
  serial::close_port(b);
}

INSTANTIATE_TEST_SUITE_P(SerialPtyAndPlainFile, SerialExclusive, ::testing::Bool());

// An ordinary user's plain open(), which takes no lock, is turned away by
// the tty's exclusive mode while the port is held, and let in after close.
TEST_F(SerialPort, HeldTtyRefusesAnOrdinaryUsersOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to open as another user";
  PtyPort pty;
  ASSERT_EQ(chmod(pty.slave_path().c_str(), 0666), 0);
  // errno of an open of the slave as user "nobody", from a child process.
  auto abrir_como_outro = [&]() -> int {
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      const int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
      _exit(fd >= 0 ? 0 : errno);
    }
    int estado = 0;
    waitpid(pid, &estado, 0);
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  };
  const serial::Handle h = serial::open_port("COM1");
  ASSERT_NE(h, serial::kInvalid);
  EXPECT_EQ(abrir_como_outro(), EBUSY);
  serial::close_port(h);
  EXPECT_EQ(abrir_como_outro(), 0);
}

TEST_F(SerialPort, ClosedPortCanBeOpenedAgainBySetComPin) {
  PtyPort pty;
  set_com_pin();
  const serial::Handle primeira = hPort;
  ASSERT_NE(primeira, serial::kInvalid);
  fechar_porta();
  EXPECT_EQ(hPort, primeira) << "the handle keeps its old value after a close";
  set_com_pin();
  EXPECT_NE(hPort, serial::kInvalid);
}

TEST_F(SerialPort, PlainFileHasNoLineSettings) {
  write_file("COM1", "");
  const serial::Handle h = serial::open_port("COM1");
  ASSERT_NE(h, serial::kInvalid);
  serial::Settings s;
  s.valid = true;
  EXPECT_FALSE(serial::get_settings(h, &s));
  EXPECT_FALSE(s.valid);
  EXPECT_FALSE(serial::set_settings(h, s));
  EXPECT_EQ(serial::write_all(h, "ab", 2), 2);
  serial::close_port(h);
  EXPECT_EQ(read_file("COM1"), "ab");
}

TEST_F(SerialPort, NothingGoesToAnInvalidHandle) {
  EXPECT_EQ(serial::write_all(serial::kInvalid, "ab", 2), -1);
  serial::Settings s;
  EXPECT_FALSE(serial::get_settings(serial::kInvalid, &s));
  serial::close_port(serial::kInvalid);
  std::snprintf(buffer, sizeof buffer, "abc");
  send_text();
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(written, 0);
}

TEST_F(SerialPort, Set8n1RejectsOtherSpeedsWithoutChangingAnything) {
  for (int v : {0, 4800, 38400, 57600, -9600, 230400}) {
    serial::Settings s;
    s.tio.c_cflag = CS7 | PARENB;
    s.tio.c_oflag = OPOST;
    const serial::Settings copia = s;
    EXPECT_FALSE(serial::set_8n1(&s, v)) << v;
    EXPECT_EQ(std::memcmp(&s.tio, &copia.tio, sizeof s.tio), 0) << v;
  }
}

}  // namespace
