// Faults around a transaction: the printer going away, the register failing
// to write or vanishing, and a process killed at any moment of a shift.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "transcricao.h"
#include "platform/ficheiros.h"
#include "support/ficheiros_falhas.h"
#include "register/registo.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/retangulos.h"
#include "support/captura.h"
#include "support/ecras_teste.h"
#include "support/fixture.h"
#include "support/processo.h"
#include "support/pty.h"
#include "support/scripted_toolkit.h"
#include "support/serial_faults.h"
#include "screens/verificacao.h"

namespace {

const char* const T = kJanelaPrincipal;
const std::string kRegisto = "Estado#Cartao#Saldo#Nome#\r\n1#57#10.00#ANA#\r\n1#58#3.00#RUI#\r\n";

// A terminal ready for a look-up: pictures, fonts, main window, register.
void preparar(ScriptedToolkit&, bool com_registo = true) {
  reset_globals();
  imagens_simples();
  iniciar_fonte(&font, 1.0, 1);
  iniciar_fonte(&font_mini, 0.7, 0);
  carregar(frame_teclado, "img/qwerty.dll");
  tk::criar_janela(T, tk::kNormal);
  tk::callback(T, mouseEvent);
  if (com_registo) write_file(kFicheiroRegisto, kRegisto);
  std::snprintf(nome_com, sizeof nome_com, "COM1");
  velocidade = 9600;
  percentagem = 5;
  percentagem_ppm = 5000000;
}

void premir(ScriptedToolkit& kit, BotaoValor b, bool ultimo = false) {
  const Retangulo& r = kValor[b].r;
  kit.click(T, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2);
  if (!ultimo) kit.idle(1);
}

class Falhas : public ::testing::Test {
 protected:
  void TearDown() override {
    ficheiros::usar(nullptr);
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
  premir(kit, kVal2);
  premir(kit, kVal0);
  kit.call([&] { pty.desligar(); });
  premir(kit, kValCreditar, true);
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
  premir(kit, kVal2);
  premir(kit, kVal0);
  premir(kit, kValPagar, true);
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
  for (auto op : {ficheiros::Operacao::kEscrever, ficheiros::Operacao::kCopiar,
                  ficheiros::Operacao::kSincronizar, ficheiros::Operacao::kRenomear}) {
    for (int erro : {ENOSPC, EIO}) {
      ScriptedToolkit kit;
      preparar(kit);
      write_file("COM1", "");
      set_com_pin();
      ficheiros::EnvFalhas falhas;
      falhas.falhar_desde(op, 1, erro);
      ficheiros::usar(&falhas);
      premir(kit, kVal5);
      premir(kit, kValCreditar);  // the two-second message takes this poll
      CapturedFd err(STDERR_FILENO);
      numero_cartao = 57;
      verificar_cartao();
      const std::string e = err.take();
      ficheiros::usar(nullptr);
      if (falhas.chamadas(op) == 0) continue;  // the commit took another road
      EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto) << static_cast<int>(op) << " " << erro;
      EXPECT_NE(e.find("Erro ao gravar ficheiro de clientes"), std::string::npos) << e;
      EXPECT_EQ(read_file("COM1"), "");
      EXPECT_EQ(kit.steps_left(), 0u);
      reset_globals();
    }
  }
}

// The register removed while the terminal runs: the next look-up ends with
// the register error stop.
TEST_F(Falhas, RegistoApagadoParaNaProximaConsulta) {
  const FimProcesso r = correr_filho(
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

// A child process running a shift of kOperacoes credits, as fast as it can.
void turno() {
  ScriptedToolkit kit;
  kit.record = false;
  // The parent wrote the register: rewriting it here would be a kill point
  // of the test's own making.
  preparar(kit, false);
  set_com_pin();
  percentagem_ppm = 100000000;
  for (int k = 0; k < kOperacoes; ++k) {
    kit.call([] {});
    premir(kit, kVal1);
    premir(kit, kValCreditar, true);
  }
  for (int k = 0; k < kOperacoes; ++k) {
    numero_cartao = 57;
    verificar_cartao();
  }
  _exit(0);
}

TEST(FalhasMorte, MortoAQualquerMomentoORegistoFicaInteiroECadaReciboTemAlteracao) {
  std::mt19937 rng(20261216);
  // How long a whole shift takes here, so the kills spread over all of it.
  int duracao_us = 0;
  {
    TempWorkdir dir(false);
    write_file("COM1", "");
    write_file(kFicheiroRegisto, estado(0));
    imagens_simples();
    std::fflush(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) turno();
    int st = 0;
    waitpid(pid, &st, 0);
    duracao_us = static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    ASSERT_EQ(read_file(kFicheiroRegisto), estado(kOperacoes));
  }
  int antes = 0, meio = 0, fim = 0;
  for (int volta = 0; volta < 100; ++volta) {
    TempWorkdir dir(false);
    write_file("COM1", "");
    write_file(kFicheiroRegisto, estado(0));
    imagens_simples();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) turno();
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, duracao_us)(rng)));
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);

    const std::string reg = read_file(kFicheiroRegisto);
    int k = -1;
    for (int j = 0; j <= kOperacoes; ++j) {
      if (reg == estado(j)) k = j;
    }
    ASSERT_GE(k, 0) << "round " << volta << ": the register is not a whole state:\n" << reg;
    (k == 0 ? antes : k == kOperacoes ? fim : meio)++;

    // Every receipt started names a balance that was saved, in order.
    const std::string impresso = transcricao::transcrever(read_file("COM1"));
    int recibos = 0;
    std::size_t p = 0;
    while ((p = impresso.find("Tem: ", p)) != std::string::npos) {
      const int saldo = std::atoi(impresso.c_str() + p + 5);
      EXPECT_EQ(saldo, 11 + recibos) << "round " << volta;
      ++recibos;
      ++p;
    }
    EXPECT_LE(recibos, k) << "round " << volta << ": a receipt for a change that was not saved";
    EXPECT_GE(recibos, k - 1) << "round " << volta << ": a saved change lost more than its last receipt";
  }
  // The kill points must have covered the whole shift.
  EXPECT_GT(meio, 20);
  RecordProperty("antes", antes);
  RecordProperty("meio", meio);
  RecordProperty("fim", fim);
}

}  // namespace
