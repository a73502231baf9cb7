// The serial link: opening by the port-name rule, line settings read back on
// a real pseudo-terminal, console reports, the print buffer and the
// exclusive open.
#include "printer/porta.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "funcoes.h"
#include "platform/serial.h"
#include "platform/serial_calls.h"
#include "printer/comandos.h"
#include "printer/escpos.h"
#include "support/capture.h"
#include "support/fixture.h"
#include "support/pty.h"
#include "support/serial_faults.h"

namespace {

using std::string;

class SerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    esquecer_problema_impressora();
    espera_impressora = nullptr;
    std::snprintf(nome_com, sizeof nome_com, "COM1");
    velocidade = 19200;
  }
  void TearDown() override {
    reset_globals();
    esquecer_problema_impressora();
    espera_impressora = nullptr;
  }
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

// The name is looked up through the serial seam like every other call: a
// failing lstat reads as nothing under that name in the directory.
TEST_F(SerialPort, ResolvePathLooksTheNameUpThroughTheSeam) {
  write_file("COM1", "");
  FaultyLine line(serial::posix_calls());
  EXPECT_EQ(serial::resolve_path("COM1"), "COM1");
  EXPECT_EQ(line.count(serial::Call::kLstat), 1);
  line.fail(serial::Call::kLstat, 1, ENOENT);
  EXPECT_EQ(serial::resolve_path("COM1"), "/dev/ttyS0");
}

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
  EXPECT_TRUE(serial::close_port(a).ok());
  const serial::Handle b = serial::open_port("COM1");
  EXPECT_NE(b, serial::kInvalid);
  EXPECT_TRUE(serial::close_port(b).ok());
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
  EXPECT_TRUE(serial::close_port(h).ok());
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
  EXPECT_FALSE(serial::get_settings(h, &s).ok());
  EXPECT_FALSE(s.valid);
  EXPECT_FALSE(serial::set_settings(h, s).ok());
  EXPECT_EQ(serial::write_all(h, "ab", 2), 2);
  EXPECT_TRUE(serial::close_port(h).ok());
  EXPECT_EQ(read_file("COM1"), "ab");
}

TEST_F(SerialPort, NothingGoesToAnInvalidHandle) {
  EXPECT_EQ(serial::write_all(serial::kInvalid, "ab", 2), -1);
  serial::Settings s;
  EXPECT_FALSE(serial::get_settings(serial::kInvalid, &s).ok());
  EXPECT_TRUE(serial::close_port(serial::kInvalid).ok());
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

// ---- A printer that stops taking bytes, or goes away ----

using serial::Call;

int g_esperas = 0;  // calls of espera_impressora
void contar_espera() { ++g_esperas; }

// What a printout costs on the fake clock when the printer stalls: one wait
// of the limit, not one per byte, and within the bound.
void esperar_limite_uma_vez(long long ms) {
  EXPECT_GE(ms, serial::kStallLimitMs);
  EXPECT_LT(ms, serial::kStallLimitMs + serial::kHookPeriodMs);
}

// The open flags of descriptor fd, from /proc/self/fdinfo (octal).
long flags_abertura(int fd) {
  std::ifstream f("/proc/self/fdinfo/" + std::to_string(fd));
  std::string campo;
  while (f >> campo) {
    if (campo == "flags:") {
      std::string octal;
      f >> octal;
      return std::stol(octal, nullptr, 8);
    }
  }
  ADD_FAILURE() << "no flags for descriptor " << fd;
  return -1;
}

struct Impressao {
  const char* nome;
  std::function<void()> imprimir;  // a whole printout, as the terminal makes it
  std::function<string()> bytes;   // what it puts on the line
};

void PrintTo(const Impressao& i, std::ostream* os) { *os << i.nome; }

// A credit receipt as the terminal prints it (recibos/recibos.cpp), made here
// from the printer's own commands: the printer's tests stay below the
// screens.
void recibo_de_credito() {
  auto texto = [](const char* t) {
    std::snprintf(buffer, sizeof buffer, "%s", t);
    send_text();
  };
  justificar(1);
  altura(2, 1);
  texto("Cartao n: 57\n\n");
  altura(1, 1);
  texto("Cliente: ANA\n\n");
  texto("Tinha: 10.00 Euros    Tem: 11.00 Euros\n");
  altura(0, 1);
  texto("1.00 Euros adicionado ao seu cartao.\n");
  justificar(0);
  altura(0, 0);
  enter(6);
  cut_paper();
}

const Impressao kImpressoes[] = {
    // Start-up: the drawer kick, then the port is opened afresh.
    {"gaveta",
     [] {
       set_com_pin();
       abrir_gaveta();
       fechar_porta();
       set_com_pin();
     },
     [] { return escpos::bytes_gaveta(); }},
    {"recibo",
     [] {
       set_com_pin();
       recibo_de_credito();
     },
     [] {
       return escpos::bytes_justificar(1) + escpos::bytes_altura(2, 1) + "Cartao n: 57\n\n" +
              escpos::bytes_altura(1, 1) + "Cliente: ANA\n\n" + "Tinha: 10.00 Euros    Tem: 11.00 Euros\n" +
              escpos::bytes_altura(0, 1) + "1.00 Euros adicionado ao seu cartao.\n" +
              escpos::bytes_justificar(0) + escpos::bytes_altura(0, 0) + escpos::bytes_enter(6) +
              escpos::bytes_cut();
     }},
};

class SerialXoff : public SerialPort, public ::testing::WithParamInterface<Impressao> {};

// A printer out of paper sends XOFF and never XON: the printout comes back
// after one bounded wait, the rest of it is skipped, the problem is on
// record and on the console, and once the printer sends XON the next
// printout goes out whole.
TEST_P(SerialXoff, StoppedPrinterCostsOneBoundedWaitAndTheNextPrintoutWorks) {
  const Impressao& imp = GetParam();
  PtyPort pty("COM1", true);
  struct termios t = pty.settings();
  t.c_iflag |= IXON;
  t.c_iflag &= ~IXANY;
  pty.apply(t);
  FaultyLine linha;  // the real pty; only the clock is the wrapper's
  set_com_pin();
  ASSERT_NE(hPort, serial::kInvalid);
  pty.send_xoff();
  fechar_porta();

  g_esperas = 0;
  espera_impressora = contar_espera;
  const long long t0 = linha.now_ms();
  CapturedFd err(2);
  imp.imprimir();
  const string erro = err.take();
  const long long gasto = linha.now_ms() - t0;
  esperar_limite_uma_vez(gasto);
  EXPECT_EQ(linha.count(Call::kWrite), 1) << "the rest of the printout was not skipped";
  EXPECT_STREQ(problema_impressora(), kImpressoraNaoResponde);
  EXPECT_EQ(erro, "Impressora nao responde\n");
  EXPECT_GE(g_esperas, 1);
  EXPECT_LE(g_esperas, gasto / serial::kHookPeriodMs + 1);
  ASSERT_NE(hPort, serial::kInvalid) << "the printout ends with the port open again";

  pty.send_xon();
  esquecer_problema_impressora();
  fechar_porta();
  imp.imprimir();
  EXPECT_EQ(problema_impressora(), nullptr);
  EXPECT_EQ(pty.drain(), imp.bytes());
}

INSTANTIATE_TEST_SUITE_P(SerialImpressoes, SerialXoff, ::testing::ValuesIn(kImpressoes));

// After a given-up printout the port is opened afresh and tried again: a
// printer still stopped costs the next printout its own bounded wait.
TEST_F(SerialPort, PrintoutAfterAGivenUpOneTriesAgain) {
  PtyPort pty("COM1", true);
  FaultyLine linha;
  linha.stall_from_write(1);
  set_com_pin();
  CapturedFd err(2);
  for (int vez = 0; vez < 2; ++vez) {
    const long long t0 = linha.now_ms();
    const long escritas = linha.count(Call::kWrite);
    justificar(1);
    send_text();
    std::snprintf(buffer, sizeof buffer, "abc");
    send_text();
    cut_paper();
    esperar_limite_uma_vez(linha.now_ms() - t0);
    EXPECT_EQ(linha.count(Call::kWrite) - escritas, 1) << vez;
  }
  EXPECT_EQ(err.take(), "Impressora nao responde\nImpressora nao responde\n");
  EXPECT_STREQ(problema_impressora(), kImpressoraNaoResponde);
  // The discarded bytes: one tcflush per printout, at the give-up.
  EXPECT_EQ(linha.count(Call::kTcflush), 2);
}

struct Lentidao {
  const char* nome;
  long ms_por_byte;
  long bytes;
  bool cortada;
};

void PrintTo(const Lentidao& l, std::ostream* os) { *os << l.nome; }

class SerialSlowPrinter : public SerialPort, public ::testing::WithParamInterface<Lentidao> {};

// The limit is on a printer that takes nothing: one that keeps taking bytes,
// however slowly, is never cut, even over a printout of forty seconds.
TEST_P(SerialSlowPrinter, OnlyLackOfProgressCutsAPrintout) {
  const Lentidao& l = GetParam();
  write_file("COM1", "");
  FaultyLine linha;
  linha.one_byte_every(l.ms_por_byte);
  set_com_pin();
  g_esperas = 0;
  espera_impressora = contar_espera;
  const long long t0 = linha.now_ms();
  string enviado;
  for (long resta = l.bytes; resta > 0;) {
    const long n = std::min<long>(resta, sizeof buffer - 1);
    std::memset(buffer, 'a' + static_cast<int>(resta % 26), n);
    buffer[n] = '\0';
    enviado += buffer;
    send_text();
    resta -= n;
  }
  const long long gasto = linha.now_ms() - t0;
  fechar_porta();
  if (l.cortada) {
    EXPECT_STREQ(problema_impressora(), kImpressoraNaoResponde);
    EXPECT_EQ(read_file("COM1"), enviado.substr(0, 1));
  } else {
    EXPECT_EQ(problema_impressora(), nullptr);
    EXPECT_EQ(read_file("COM1"), enviado);
    EXPECT_GE(gasto, (l.bytes - 1) * l.ms_por_byte);
  }
  EXPECT_GE(g_esperas, 1);
  EXPECT_LE(g_esperas, gasto / serial::kHookPeriodMs + 1);
}

INSTANTIATE_TEST_SUITE_P(SerialLentidoes, SerialSlowPrinter,
                         ::testing::Values(
                             // A list of 1,000 lines at 9600 bit/s: about 40,000 bytes in 40 s.
                             Lentidao{"lista_9600", 1, 40000, false},
                             Lentidao{"pausas_abaixo_do_limite", serial::kStallLimitMs - 100, 12, false},
                             Lentidao{"pausa_acima_do_limite", serial::kStallLimitMs + 100, 12, true}));

struct Avaria {
  const char* nome;
  int erro;
  long escrita;  // the write, from 1, that fails (and every one after it)
};

void PrintTo(const Avaria& a, std::ostream* os) { *os << a.nome; }

class SerialWriteError : public SerialPort, public ::testing::WithParamInterface<Avaria> {};

// A USB adapter pulled out (EIO, ENXIO) in the middle of a receipt: the
// error is on record with its own message and on the console, no later
// write of that receipt is tried, and the cut still reopens the port.
TEST_P(SerialWriteError, FailedWriteGivesThePrintoutUpAndIsRecorded) {
  const Avaria& a = GetParam();
  PtyPort pty("COM1", true);
  FaultyLine linha;
  linha.fail(Call::kWrite, a.escrita, a.erro, true);
  set_com_pin();
  CapturedFd err(2);
  recibo_de_credito();
  const string erro = err.take();
  EXPECT_EQ(linha.count(Call::kWrite), a.escrita);
  EXPECT_STREQ(problema_impressora(), kErroImpressora);
  EXPECT_EQ(erro, "Erro na impressora\n");
  EXPECT_NE(hPort, serial::kInvalid);
  EXPECT_EQ(pty.drain().size(), static_cast<std::size_t>(a.escrita - 1)) << "one byte per write before";
}

INSTANTIATE_TEST_SUITE_P(SerialAvarias, SerialWriteError,
                         ::testing::Values(Avaria{"eio_na_primeira", EIO, 1}, Avaria{"eio_a_meio", EIO, 4},
                                           Avaria{"enxio_a_meio", ENXIO, 6}));

// The line hangs up after so many bytes: what went before is on the line,
// exactly, and the rest is not.
TEST_F(SerialPort, HangUpAfterNBytesKeepsTheBytesBefore) {
  PtyPort pty("COM1", true);
  FaultyLine linha;
  set_com_pin();
  linha.hang_up_after(10);
  std::snprintf(buffer, sizeof buffer, "0123456789abcdef");
  send_text();
  send_text();
  abrir_gaveta();
  EXPECT_EQ(written, 0);
  EXPECT_STREQ(problema_impressora(), kErroImpressora);
  EXPECT_EQ(pty.drain(), "0123456789");
  EXPECT_EQ(linha.count(Call::kWrite), 2) << "a short write, then the failing one; nothing after";
}

// A plain file standing in for the port: every byte, no synchronous write
// per byte (no O_SYNC), and its bytes made durable once per printout, at
// the cut.
TEST_F(SerialPort, PlainFileGetsItsBytesAndOneFdatasyncPerCut) {
  write_file("COM1", "antes|");
  FaultyLine linha;
  set_com_pin();
  ASSERT_NE(hPort, serial::kInvalid);
  const long flags = flags_abertura(hPort);
  EXPECT_EQ(flags & O_SYNC, 0) << std::oct << flags;
  EXPECT_EQ(flags & O_DSYNC, 0) << std::oct << flags;
  EXPECT_NE(flags & O_NONBLOCK, 0) << std::oct << flags;
  EXPECT_NE(flags & O_APPEND, 0) << std::oct << flags;

  string esperado = "antes|";
  for (int recibo = 1; recibo <= 3; ++recibo) {
    justificar(1);
    std::snprintf(buffer, sizeof buffer, "recibo %d\n", recibo);
    send_text();
    enter(2);
    EXPECT_EQ(linha.count(Call::kFdatasync), recibo - 1) << "no sync before the cut";
    cut_paper();
    EXPECT_EQ(linha.count(Call::kFdatasync), recibo);
    esperado += escpos::bytes_justificar(1) + "recibo " + std::to_string(recibo) + "\n" +
                escpos::bytes_enter(2) + escpos::bytes_cut();
  }
  EXPECT_EQ(read_file("COM1"), esperado);
  EXPECT_EQ(problema_impressora(), nullptr);
}

// A plain file whose bytes cannot be made durable at the cut (a failing
// disk): the printout is recorded as failed.
TEST_F(SerialPort, PlainFileFailedSyncAtTheCutIsRecorded) {
  write_file("COM1", "");
  FaultyLine linha;
  linha.fail(Call::kFdatasync, 1, EIO);
  set_com_pin();
  CapturedFd err(2);
  abrir_gaveta();
  cut_paper();
  EXPECT_EQ(err.take(), "Erro na impressora\n");
  EXPECT_STREQ(problema_impressora(), kErroImpressora);
  EXPECT_EQ(linha.count(Call::kClose), 1) << "the file is closed all the same";
}

// A printer that stops while the driver still holds bytes for it (CTS held
// low, XOFF on a real UART): the close does not wait for them beyond the
// limit, throws them away and closes.
TEST_F(SerialPort, CloseOfAStalledTtyDoesNotWait) {
  PtyPort pty("COM1", true);
  FaultyLine linha;
  set_com_pin();
  std::snprintf(buffer, sizeof buffer, "abc");
  send_text();
  EXPECT_EQ(pty.drain(), "abc");
  linha.stall();
  g_esperas = 0;
  espera_impressora = contar_espera;
  const long long t0 = linha.now_ms();
  CapturedFd err(2);
  fechar_porta();
  const long long gasto = linha.now_ms() - t0;
  EXPECT_EQ(err.take(), "Impressora nao responde\n");
  EXPECT_GE(gasto, serial::kStallLimitMs);
  EXPECT_LT(gasto, serial::kStallLimitMs + serial::kHookPeriodMs);
  EXPECT_EQ(linha.count(Call::kTcflush), 1);
  EXPECT_EQ(linha.count(Call::kClose), 1);
  EXPECT_GE(g_esperas, 1);
  EXPECT_LE(g_esperas, gasto / serial::kHookPeriodMs + 1);
  EXPECT_STREQ(problema_impressora(), kImpressoraNaoResponde);
  // The slave is free again: the close did happen, and lifted exclusivity.
  linha.resume();
  set_com_pin();
  EXPECT_NE(hPort, serial::kInvalid);
}

// A line that drains quickly is closed without a discard or a record.
TEST_F(SerialPort, CloseOfAnIdleTtyNeitherWaitsNorDiscards) {
  PtyPort pty("COM1", true);
  FaultyLine linha;
  set_com_pin();
  abrir_gaveta();
  const long long t0 = linha.now_ms();
  fechar_porta();
  EXPECT_EQ(linha.now_ms(), t0);
  EXPECT_EQ(linha.count(Call::kTcflush), 0);
  EXPECT_EQ(problema_impressora(), nullptr);
  EXPECT_EQ(pty.drain(), escpos::bytes_gaveta());
}

// ---- Names that are no port ----

// Makes a unix socket file named `nome` (kept bound while the test runs).
int criar_socket(const char* nome) {
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un a {};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", nome);
  if (s < 0 || bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
    ADD_FAILURE() << "could not bind " << nome;
  }
  return s;
}

class SerialNotAPort : public SerialPort, public ::testing::WithParamInterface<const char*> {};

// A FIFO, a directory or a socket under the port's name is no printer: the
// three console lines of a port that cannot be opened, and nothing goes
// into it.
TEST_P(SerialNotAPort, ConsoleLinesAndNothingPrinted) {
  const string tipo = GetParam();
  int leitor = -1, sock = -1;
  if (tipo == "fifo") {
    ASSERT_EQ(mkfifo("COM1", 0600), 0);
    leitor = open("COM1", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(leitor, 0);
  } else if (tipo == "pasta") {
    ASSERT_EQ(mkdir("COM1", 0700), 0);
  } else {
    sock = criar_socket("COM1");
  }
  velocidade = 9600;
  CapturedFd err(2), out(1);
  set_com_pin();
  abrir_gaveta();
  std::snprintf(buffer, sizeof buffer, "abc");
  send_text();
  cut_paper();
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(err.take(),
            "Problema na porta serie\nImpossivel abrir Porta: COM1\nVelocidade: 9600\n"
            "Problema na porta serie\nImpossivel abrir Porta: COM1\nVelocidade: 9600\n");
  EXPECT_EQ(hPort, serial::kInvalid);
  EXPECT_EQ(problema_impressora(), nullptr) << "an unopened port is said at the open only";
  if (leitor >= 0) {
    char c;
    EXPECT_LE(read(leitor, &c, 1), 0) << "bytes went into the FIFO";
    close(leitor);
  }
  if (sock >= 0) close(sock);
}

INSTANTIATE_TEST_SUITE_P(SerialNomes, SerialNotAPort, ::testing::Values("fifo", "pasta", "socket"));

// Every failure of the open's calls leaves no descriptor behind and reads
// as a port that cannot be opened.
TEST_F(SerialPort, EveryFailedOpenStepClosesAndReportsThePort) {
  for (Call c : {Call::kOpen, Call::kFstat, Call::kFlock, Call::kIoctl}) {
    PtyPort pty("COM1", true);
    FaultyLine linha;
    linha.fail(c, 1, EIO);
    const serial::Handle h = serial::open_port("COM1");
    EXPECT_EQ(h, serial::kInvalid) << static_cast<int>(c);
    EXPECT_EQ(linha.count(Call::kClose), c == Call::kOpen ? 0 : 1) << static_cast<int>(c);
  }
}

}  // namespace
