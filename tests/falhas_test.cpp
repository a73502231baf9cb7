// Faults around a transaction: the printer going away, the register failing
// to write or vanishing, and a process killed at any moment of a shift.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "register/diario.h"
#include "register/registo.h"
#include "screens/verificacao.h"
#include "support/capture.h"
#include "support/child_process.h"
#include "support/crash_child.h"
#include "support/file_faults.h"
#include "support/fixture.h"
#include "support/plain_screens.h"
#include "support/pty.h"
#include "support/scripted_toolkit.h"
#include "support/serial_faults.h"
#include "support/shm_workdir.h"
#include "support/small_pictures.h"
#include "support/terminal_setup.h"
#include "transcript.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/retangulos.h"

namespace {

const char* const T = kJanelaPrincipal;
const std::string kRegisto = "Estado#Cartao#Saldo#Nome#\r\n1#57#10.00#ANA#\r\n1#58#3.00#RUI#\r\n";

// A terminal ready for a look-up: pictures, fonts, main window, register.
void preparar(ScriptedToolkit&, bool com_registo = true) {
  reset_globals();
  write_plain_pictures();
  open_main_window();
  if (com_registo) write_file(kFicheiroRegisto, kRegisto);
  name_printer_com1();
  set_credit_percent(5);
}

class Falhas : public ::testing::Test {
 protected:
  void TearDown() override {
    files::use_calls(nullptr);
    reset_globals();
  }
  TempWorkdir dir_{false};
};

// The printer disappears (its line closes) just before a receipt: the
// change is saved, nothing hangs, and the cut's reopen reports the port.
TEST_F(Falhas, ImpressoraDesapareceAntesDoRecibo) {
  ScriptedToolkit kit;
  preparar(kit);
  PtyPort pty("COM1", true);
  set_com_pin();
  press_amount_key(kit, kVal2);
  press_amount_key(kit, kVal0);
  kit.call([&] { pty.hang_up(); });
  press_amount_key(kit, kValCreditar, true);
  // The screen says so for two seconds after the receipt, in red.
  std::string aviso;
  int vermelhos = 0;
  kit.call([&] {
    aviso = problema_impressora() ? problema_impressora() : "";
    const Retangulo& a = kValorMensagem.area;
    const cv::Mat zona = kit.last(T)(cv::Rect(a.esq, a.topo, a.dir - a.esq, a.fundo - a.topo));
    cv::Mat v;
    cv::inRange(zona, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), v);
    vermelhos = cv::countNonZero(v);
  });
  CapturedFd err(STDERR_FILENO);
  numero_cartao = 57;
  verificar_cartao();
  const std::string e = err.take();
  EXPECT_EQ(aviso, "Erro na impressora");
  EXPECT_GT(vermelhos, 50);
  EXPECT_EQ(problema_impressora(), nullptr);  // shown, then forgotten
  EXPECT_EQ(read_file(kFicheiroRegisto),
            "Estado#Cartao#Saldo#Nome#\r\n1#57#11.00#ANA#\r\n1#58#3.00#RUI#\r\n");
  EXPECT_NE(e.find("Problema na porta serie\nImpossivel abrir Porta: COM1\nVelocidade: 9600\n"),
            std::string::npos)
      << e;
  EXPECT_EQ(hPort, serial::kInvalid);
  EXPECT_EQ(kit.steps_left(), 0u);
}

// The printer goes away in the middle of a receipt: the line hangs up 15
// bytes into it, inside its first text (every write after fails with EIO,
// as when a USB adapter is pulled out). The change is saved, the bytes
// before the hang-up reached the line, the rest of the receipt is skipped
// and the error is on record for the screen.
TEST_F(Falhas, ImpressoraDesapareceADomeioDoRecibo) {
  ScriptedToolkit kit;
  preparar(kit);
  esquecer_problema_impressora();
  PtyPort pty("COM1", true);
  set_com_pin();
  press_amount_key(kit, kVal2);
  press_amount_key(kit, kVal0);
  press_amount_key(kit, kValPagar, true);
  kit.idle(1);                  // 20.00 paid from 10.00: what is left to collect, on show
  const char* aviso = nullptr;  // what the screen shows after the receipt
  kit.call([&] { aviso = problema_impressora(); });
  FaultyLine linha;
  linha.hang_up_after(15);
  CapturedFd err(STDERR_FILENO);
  numero_cartao = 57;
  verificar_cartao();
  const std::string e = err.take();
  EXPECT_EQ(read_file(kFicheiroRegisto), "Estado#Cartao#Saldo#Nome#\r\n1#57#0.00#ANA#\r\n1#58#3.00#RUI#\r\n");
  EXPECT_STREQ(aviso, kErroImpressora);
  EXPECT_EQ(problema_impressora(), nullptr);  // shown, then forgotten
  EXPECT_NE(e.find("Erro na impressora\n"), std::string::npos) << e;
  EXPECT_EQ(linha.bytes(), 15);
  EXPECT_EQ(pty.drain(), "\033a1\035!\"Cartao n:");  // centred, double size, the text's first bytes
  EXPECT_EQ(kit.steps_left(), 0u);
  esquecer_problema_impressora();
}

// A full disk or an I/O error during the commit: the old register stays
// whole, the console and the screen say so, and no receipt prints.
TEST_F(Falhas, GravacaoFalhaDizNaConsolaENaoImprime) {
  for (auto op : {files::Call::kWrite, files::Call::kCopyRange, files::Call::kFsync, files::Call::kRename}) {
    for (int erro : {ENOSPC, EIO}) {
      ScriptedToolkit kit;
      preparar(kit);
      write_file("COM1", "");
      set_com_pin();
      FaultyFiles falhas;
      falhas.except_file(kFicheiroDiario);    // the register's save, not the journal's line
      falhas.except_also(kFicheiroPendente);  // nor its mark
      falhas.fail_from(op, 1, erro);
      files::use_calls(&falhas.table());
      press_amount_key(kit, kVal5);
      press_amount_key(kit, kValCreditar);  // the two-second message takes this poll
      CapturedFd err(STDERR_FILENO);
      numero_cartao = 57;
      verificar_cartao();
      const std::string e = err.take();
      files::use_calls(nullptr);
      if (falhas.count(op) == 0) continue;  // the commit took another road
      EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto) << static_cast<int>(op) << " " << erro;
      EXPECT_NE(e.find("Erro ao gravar ficheiro de clientes"), std::string::npos) << e;
      // The journal's line for it was taken back.
      EXPECT_EQ(read_file(kFicheiroDiario), "") << static_cast<int>(op) << " " << erro;
      EXPECT_EQ(read_file("COM1"), "");
      EXPECT_EQ(kit.steps_left(), 0u);
      reset_globals();
    }
  }
}

// The register removed while the terminal runs: the next look-up ends with
// the register error stop.
TEST_F(Falhas, RegistoApagadoParaNaProximaConsulta) {
  const ChildEnd r = run_child(
      [] {
        ScriptedToolkit kit;
        preparar(kit);
        std::remove(kFicheiroRegisto);
        numero_cartao = 57;
        verificar_cartao();
      },
      "\n");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kErroRegisto) + "\n");
}

// ---- Killed at any moment of a shift ----

// The register after k credits of 1.00 (100%) on card 57, starting at 10.00.
std::string estado(int k) {
  return "Estado#Cartao#Saldo#Nome#\r\n1#57#" + std::to_string(10 + k) + ".00#ANA#\r\n1#58#3.00#RUI#\r\n";
}

constexpr int kOperacoes = 12;

// Which estado(k) `registo` is; -1 when it is none of them.
int qual_estado(const std::string& registo) {
  for (int k = 0; k <= kOperacoes; ++k) {
    if (registo == estado(k)) return k;
  }
  return -1;
}

// The balances, in whole euros, named by the receipts collected in COM1, in
// the order they were printed.
std::vector<int> saldos_impressos() {
  const std::string impresso = transcript::transcribe(read_file("COM1"));
  std::vector<int> saldos;
  for (std::size_t p = 0; (p = impresso.find("Tem: ", p)) != std::string::npos; ++p) {
    saldos.push_back(std::atoi(impresso.c_str() + p + 5));
  }
  return saldos;
}

// What the shift has left at one cut point: the register's state (as
// qual_estado) and the number of receipts printed.
struct Marca {
  int estado = -1;
  std::size_t recibos = 0;
};

// Where a shift is cut: SIGKILL before or after its file call number n
// (counted over the whole shift, from 1); n 0 never cuts.
struct Corte {
  long n = 0;
  bool depois = false;
};

constexpr const char* kFicheiroMarcas = "marcas";

// The shift, in a child process: kOperacoes credits of 1.00 at 100% on card
// 57, as fast as it can, with every file call of the look-ups counted from
// the first. Cut at `corte`; an uncut shift writes into kFicheiroMarcas what
// each cut point would leave (two lines per file call, before and after it:
// state and receipts) and exits 0.
[[noreturn]] void turno(Corte corte) {
  ScriptedToolkit kit;
  // Not preparar(): the parent made the pictures and the register, and
  // writing them here would only slow every run down.
  prepare_lookups(kit);
  for (int k = 0; k < kOperacoes; ++k) {
    kit.call([] {});
    press_amount_key(kit, kVal1);
    press_amount_key(kit, kValCreditar, true);
  }

  std::vector<Marca> marcas;
  auto marcar = [&marcas] {
    marcas.push_back({qual_estado(read_file(kFicheiroRegisto)), saldos_impressos().size()});
  };
  FaultyFiles env;
  env.before = [&](files::Call, long n) {
    if (corte.n == 0) marcar();
    if (n == corte.n && !corte.depois) ::raise(SIGKILL);
  };
  env.after = [&](files::Call, long n) {
    if (corte.n == 0) marcar();
    if (n == corte.n && corte.depois) ::raise(SIGKILL);
  };
  files::use_calls(&env.table());
  for (int k = 0; k < kOperacoes; ++k) {
    numero_cartao = 57;
    verificar_cartao();
  }
  files::use_calls(nullptr);
  std::ofstream f(kFicheiroMarcas);
  for (const Marca& m : marcas) f << m.estado << " " << m.recibos << "\n";
  f.close();
  std::fflush(nullptr);
  _exit(f ? 0 : 2);
}

// Runs a shift cut at `corte` in a fresh working directory in memory (the
// pictures linked from `img`, the register at estado(0), an empty plain
// file as the printer) and returns how the child ended (waitpid status).
// The working directory stays current until `dir` is destroyed.
int correr_turno(const std::string& img, Corte corte, std::unique_ptr<ShmWorkdir>* dir) {
  dir->reset();
  *dir = std::make_unique<ShmWorkdir>(false);
  if (::symlink(img.c_str(), "img") != 0) return -1;
  write_file(kFicheiroRegisto, estado(0));
  write_file("COM1", "");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // An exception must not run the parent's test on in the child.
    try {
      turno(corte);
    } catch (...) {
      _exit(99);
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return st;
}

// A shift is killed before and after each of its file calls in turn: the
// register is then always one whole state, the very one the uncut shift had
// at that point, and the receipts printed name saved balances, in order,
// every one after its change was committed (only the last committed change
// may still lack its receipt).
TEST(FalhasMorte, MortoAQualquerMomentoORegistoFicaInteiroECadaReciboTemAlteracao) {
  ShmWorkdir imagens(false);
  small_pictures();
  const std::string img = imagens.path() + "/img";

  std::unique_ptr<ShmWorkdir> dir;
  const int st = correr_turno(img, Corte{}, &dir);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
  ASSERT_EQ(read_file(kFicheiroRegisto), estado(kOperacoes));
  ASSERT_EQ(saldos_impressos().size(), static_cast<std::size_t>(kOperacoes));
  std::vector<Marca> marcas;
  {
    std::ifstream f(kFicheiroMarcas);
    Marca m;
    while (f >> m.estado >> m.recibos) marcas.push_back(m);
  }
  const long chamadas = static_cast<long>(marcas.size() / 2);
  ASSERT_GE(chamadas, kOperacoes) << "a look-up that makes no file call";
  ASSERT_EQ(marcas.size(), static_cast<std::size_t>(2 * chamadas));

  int vistos[kOperacoes + 1] = {};
  int sem_recibo = 0;  // kills between a commit and its receipt
  for (long n = 1; n <= chamadas; ++n) {
    for (bool depois : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "killed " << (depois ? "after" : "before") << " file call " << n << " of " << chamadas);
      const int morto = correr_turno(img, Corte{n, depois}, &dir);
      ASSERT_TRUE(WIFSIGNALED(morto) && WTERMSIG(morto) == SIGKILL) << "status " << morto;
      const std::string reg = read_file(kFicheiroRegisto);
      const int k = qual_estado(reg);
      ASSERT_GE(k, 0) << "the register is not a whole state:\n" << reg;
      const std::vector<int> saldos = saldos_impressos();
      for (std::size_t j = 0; j < saldos.size(); ++j) EXPECT_EQ(saldos[j], 11 + static_cast<int>(j));
      EXPECT_LE(saldos.size(), static_cast<std::size_t>(k)) << "a receipt for a change that was not saved";
      EXPECT_GE(saldos.size() + 1, static_cast<std::size_t>(k))
          << "a saved change lost more than its receipt";
      const Marca& m = marcas[2 * (n - 1) + (depois ? 1 : 0)];
      EXPECT_EQ(k, m.estado) << "not what the uncut shift had here";
      EXPECT_EQ(saldos.size(), m.recibos) << "not what the uncut shift had printed here";
      ++vistos[k];
      if (saldos.size() + 1 == static_cast<std::size_t>(k)) ++sem_recibo;
    }
  }
  dir.reset();
  // The cuts covered the whole shift: before its first commit, between every
  // two, after the last, and between a commit and its receipt.
  for (int k = 0; k <= kOperacoes; ++k) EXPECT_GT(vistos[k], 0) << "no kill left state " << k;
  EXPECT_GT(sem_recibo, 0);
  RecordProperty("chamadas", static_cast<int>(chamadas));
}

}  // namespace
