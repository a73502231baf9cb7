#include "shell/menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

#include "funcoes.h"
#include "platform/console.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "register/diario.h"
#include "register/lista.h"
#include "register/registo.h"
#include "shell/arranque.h"
#include "support/child_process.h"
#include "support/fixture.h"
#include "support/plain_screens.h"
#include "support/scripted_toolkit.h"
#include "support/serial_faults.h"
#include "support/terminal_setup.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"

namespace {

// What a start on the register files says on the console before its work:
// which register, then that it runs.
const std::string kArranqueNosFicheiros = std::string(kMsgRegistoFicheiros) + "\n" + kMsgExecucao + "\n";

const char* const T = kJanelaPrincipal;

// Picture points inside the buttons.
constexpr int kTecladoX = 400, kTecladoY = 250;    // menu: keypad
constexpr int kEsquerdoX = 100, kEsquerdoY = 250;  // menu: reader / list
constexpr int kSairX = 293, kSairY = 377;          // menu: exit
constexpr int kVoltarX = 510, kVoltarY = 268;      // keypad: back
constexpr int kTecSairX = 509, kTecSairY = 372;    // keypad: exit
constexpr int kTec7X = 202, kTec7Y = 304;          // keypad: 7
constexpr int kTecOkX = 352, kTecOkY = 370;        // keypad: OK

class MenuFluxo : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    write_plain_pictures();
    write_file("data_cliente.dat", "Estado#Cartao#Saldo#Nome#\r\n1#7#12.50#ANA#\r\n1#8#0#RUI#\r\n");
    empty_file_printer();
    open_main_window();
  }
  void TearDown() override { reset_globals(); }

  TempWorkdir dir_{false};
  ScriptedToolkit kit_;
};

TEST_F(MenuFluxo, PrimeiraPassagemAbreOTecladoSemPremirEVoltarMostraOMenu) {
  kit_.idle(2)
      .call([&] {
        EXPECT_EQ(screen_of(kit_.last(T)), "teclado");
        EXPECT_EQ(modo_leitura, 2);
      })
      .click(T, kVoltarX, kVoltarY)
      .idle(1)
      .call([&] { EXPECT_EQ(screen_of(kit_.last(T)), "modo"); })
      .idle(20)  // the menu waits for a press
      .call([&] {
        EXPECT_EQ(screen_of(kit_.last(T)), "modo");
        EXPECT_EQ(salto, 0);
      })
      .click(T, kSairX, kSairY);
  escolha();
  EXPECT_EQ(sair, 1);
  EXPECT_EQ(sair_escolha, 1);
  EXPECT_EQ(kit_.steps_left(), 0u);
}

TEST_F(MenuFluxo, BotaoDoTecladoAbreOTecladoOutraVezESairDoTecladoTerminaOMenu) {
  kit_.idle(2)
      .click(T, kVoltarX, kVoltarY)
      .idle(3)
      .click(T, kTecladoX, kTecladoY)
      .idle(2)
      .call([&] { EXPECT_EQ(screen_of(kit_.last(T)), "teclado"); })
      .click(T, kTecSairX, kTecSairY);
  escolha();
  EXPECT_EQ(sair, 1);
  EXPECT_EQ(kit_.steps_left(), 0u);
}

TEST_F(MenuFluxo, ComLeitorConfiguradoORetanguloEsquerdoLeUmCartaoENuncaExportaALista) {
  leitura_cartao = 1;
  cv::Mat esperado = plain_picture("cartao");
  escrever(esperado, "1234", 50, 260, font, kLaranja);
  kit_.idle(2)
      .click(T, kVoltarX, kVoltarY)
      .idle(2)
      .click(T, kEsquerdoX, kEsquerdoY)
      .keys(";0_x")  // number 0: ignored, the next string is read
      .keys(";1234_\r")
      .call([&] {  // inside the two-second wait
        EXPECT_EQ(cv::norm(kit_.last(T), esperado, cv::NORM_INF), 0);
      });
  escolha();
  EXPECT_EQ(numero_cartao, 1234);
  EXPECT_EQ(sair, 1);
  EXPECT_FALSE(file_exists(kFicheiroLista));
  EXPECT_EQ(kit_.steps_left(), 0u);
}

TEST_F(MenuFluxo, SemLeitorORetanguloEsquerdoExportaAListaEMostraAMensagem) {
  cv::Mat esperado = plain_picture("modo");
  escrever(esperado, "Lista impressa para ficheiro", 60, 170, font, kVermelhoClaro);
  kit_.idle(2)
      .click(T, kVoltarX, kVoltarY)
      .idle(2)
      .click(T, kEsquerdoX, kEsquerdoY)
      .call([&] {  // the two-second wait shows the message
        EXPECT_EQ(cv::norm(kit_.last(T), esperado, cv::NORM_INF), 0);
        EXPECT_TRUE(file_exists(kFicheiroLista));
        std::remove(kFicheiroLista);
      })
      .idle(1)
      .call([&] { EXPECT_EQ(screen_of(kit_.last(T)), "modo"); })
      .click(T, kEsquerdoX, kEsquerdoY)  // a second press exports again
      .idle(1)
      .click(T, kSairX, kSairY);
  escolha();
  EXPECT_TRUE(file_exists(kFicheiroLista));
  EXPECT_NE(read_file(kFicheiroLista).find("12.50"), std::string::npos);
  EXPECT_EQ(kit_.steps_left(), 0u);
}

TEST_F(MenuFluxo, PremirOTecladoDuranteAMensagemAbreOTecladoLogoDepois) {
  kit_.idle(2)
      .click(T, kVoltarX, kVoltarY)
      .idle(2)
      .click(T, kEsquerdoX, kEsquerdoY)
      .click(T, kTecladoX, kTecladoY)  // delivered during the two-second wait
      .idle(2)
      .call([&] {
        EXPECT_EQ(screen_of(kit_.last(T)), "teclado");
        EXPECT_EQ(modo_leitura, 2);
      })
      .click(T, kTecSairX, kTecSairY);
  escolha();
  EXPECT_EQ(kit_.steps_left(), 0u);
}

// A press made while a slow printer takes the list is kept, as one made
// during the message after it: the keypad opens once the list is done.
TEST_F(MenuFluxo, PremirOTecladoDuranteAImpressaoDaListaAbreOTecladoDepois) {
  FaultyLine linha;
  linha.stall_from_write(1);
  kit_.idle(2)
      .click(T, kVoltarX, kVoltarY)
      .idle(2)
      .click(T, kEsquerdoX, kEsquerdoY)  // the list: its printer takes nothing
      .click(T, kTecladoX, kTecladoY)    // pressed while the port waits
      .call([&] { linha.resume(); })
      .idle(4)
      .call([&] {
        EXPECT_EQ(screen_of(kit_.last(T)), "teclado");
        EXPECT_EQ(modo_leitura, 2);
      })
      .click(T, kTecSairX, kTecSairY);
  escolha();
  EXPECT_TRUE(file_exists(kFicheiroLista));
  EXPECT_EQ(kit_.steps_left(), 0u);
}

TEST_F(MenuFluxo, PremirForaDosBotoesNaoFazNada) {
  kit_.idle(2)
      .click(T, kVoltarX, kVoltarY)
      .idle(2)
      .click(T, 400, 287)  // just below the keypad button (bottom 286)
      .idle(3)
      .call([&] {
        EXPECT_EQ(screen_of(kit_.last(T)), "modo");
        EXPECT_EQ(flag_mouse, 0);
      })
      .click(T, kSairX, kSairY);
  escolha();
  EXPECT_FALSE(file_exists(kFicheiroLista));
  EXPECT_EQ(kit_.steps_left(), 0u);
}

// The whole start-up in a child process: it must end with status 1 by the
// keypad's exit button, after the drawer kick.
class Arranque : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    write_plain_pictures();
    write_file("data_config.dat", config_text(0, "COM1", 9600, "5"));
    write_file("data_cliente.dat", "1#7#12.50#ANA#\r\n");
    write_file("COM1", "");
  }
  TempWorkdir dir_{false};
};

bool com_ecra() { return true; }
bool sem_ecra() { return false; }

TEST_F(Arranque, SaiComStatus1PeloBotaoSairDepoisDeAbrirAGaveta) {
  const ChildEnd r = run_child([] {
    ScriptedToolkit kit;
    kit.idle(3).click(T, kTecSairX, kTecSairY);
    arrancar(com_ecra);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kArranqueNosFicheiros);
  EXPECT_EQ(read_file("COM1"), std::string("\x1b\x70\x00\x28\x30", 5));
}

// Configurations a shop may already have, whose line 8 is no server (a
// note, or the reads shifted onto line 7 by a speed with a word after it,
// or a port name too short): the terminal starts on the register files as
// it always did, says once on the console that line 8 was not taken and
// why, and leaves by its exit button with status 1.
TEST_F(Arranque, LinhaOitoQueNaoEServidorCorreNosFicheiros) {
  const struct {
    const char* nome;
    std::string config;
  } casos[] = {
      {"a note", config_text(0, "COM1", 9600, "5") + "notas: loja do centro\n"},
      {"9600 baud", "Leitor\n0\nCOM1\nVel\n9600 baud\nPct\n5\n"},
      {"115200 and a blank", "Leitor\n0\nCOM1\nVel\n115200 \nPct\n5\n"},
      // Reads one line ahead: the percentage from line 8, line 9 for line 8.
      {"port too short", "Leitor\n0\nCO\nVel\n9600\nPct\n5\n5\ncaixa 1\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file("data_config.dat", c.config);
    write_file("COM1", "");
    const ChildEnd r = run_child([] {
      ScriptedToolkit kit;
      kit.idle(3).click(T, kTecSairX, kTecSairY);
      arrancar(com_ecra);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Linha 8 de data_config.dat nao tomada como servidor (nao e um URI postgresql:// nem palavras "
              "chave=valor de ligacao): o registo fica nos ficheiros\n" +
                  kArranqueNosFicheiros);
    EXPECT_EQ(read_file("data_cliente.dat"), "1#7#12.50#ANA#\r\n");
  }
}

struct CasoParagem {
  const char* nome;
  const char* apagar;  // file removed before start-up
  bool ecra;
  std::string mensagem;
  bool gaveta;  // the drawer was kicked before the stop
};

class ArranqueParagens : public Arranque, public ::testing::WithParamInterface<CasoParagem> {};

TEST_P(ArranqueParagens, ParagemNaConsolaComStatus1) {
  const CasoParagem& c = GetParam();
  if (c.apagar) std::remove(c.apagar);
  bool (*ecra)() = c.ecra ? com_ecra : sem_ecra;
  const ChildEnd r = run_child(
      [ecra] {
        ScriptedToolkit kit;  // no steps: a window must never be needed
        arrancar(ecra);
      },
      "\n");
  EXPECT_TRUE(r.exited) << "signal " << r.status;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, c.mensagem + "\n");
  EXPECT_EQ(read_file("COM1").size(), c.gaveta ? 5u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ArranqueParagens,
    ::testing::Values(
        CasoParagem{"sem_config", "data_config.dat", true,
                    "\n\n\t\tErro ao abrir ficheiro de configuracao\n\n\n\t\t\tENTER\n", false},
        CasoParagem{"sem_registo", "data_cliente.dat", true,
                    "\n\n\t\tErro ao abrir ficheiro de configuracao de clientes\n\n\n\t\t\tENTER\n", true},
        CasoParagem{"sem_imagem", "img/valor.dll", true,
                    "\n\n\t\tErro ao abrir imagem img/valor.dll\n\n\n\t\t\tENTER\n", true},
        CasoParagem{"sem_ecra", nullptr, false, "\n\n\t\tSem ecra disponivel\n\n\n\t\t\tENTER\n", true}),
    [](const ::testing::TestParamInfo<CasoParagem>& p) { return std::string(p.param.nome); });

// run_child for the tests below: an exception escaping the child (a
// script run out) ends it with status 99 and its text on standard error,
// instead of carrying on in a copy of the test runner.
ChildEnd filho(const std::function<void()>& f, const std::string& entrada = "") {
  return run_child(
      [&f] {
        try {
          f();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          std::fflush(nullptr);
          _exit(99);
        }
      },
      entrada);
}

// Every file under the working directory with its bytes.
std::map<std::string, std::string> conteudo_da_pasta() {
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
    m[e.path().string()] = e.is_regular_file() ? read_file(e.path().string()) : "<pasta>";
  }
  return m;
}

const std::string kGaveta("\x1b\x70\x00\x28\x30", 5);

// A terminal already running in the folder: a second one started there stops
// at once on the console, kicks no drawer and leaves every file as it was;
// the first works on and leaves by its exit button; once it has ended the
// folder is free again.
TEST_F(Arranque, SegundoTerminalNaMesmaPastaParaSemTocarEmNada) {
  const ChildEnd primeiro = filho([] {
    ScriptedToolkit kit;
    kit.idle(3)
        .call([] {
          const auto antes = conteudo_da_pasta();
          const ChildEnd segundo = filho(
              [] {
                // A process of its own: nothing of the first terminal's
                // screen, which this fork would otherwise inherit.
                console::set_stop_screen(nullptr);
                ScriptedToolkit kit2;  // no steps: a window must never be needed
                arrancar(com_ecra);
              },
              "\n");
          const bool igual = conteudo_da_pasta() == antes;
          write_file("segundo.estado", std::to_string(segundo.exited) + " " + std::to_string(segundo.status));
          write_file("segundo.saida", segundo.out);
          write_file("segundo.pasta", igual ? "igual" : "mudou");
        })
        .idle(2)
        .click(T, kTecSairX, kTecSairY);
    arrancar(com_ecra);
  });
  EXPECT_TRUE(primeiro.exited) << "signal " << primeiro.status;
  EXPECT_EQ(primeiro.status, 1);
  EXPECT_EQ(primeiro.out, kArranqueNosFicheiros);
  EXPECT_EQ(read_file("segundo.estado"), "1 1");
  EXPECT_EQ(read_file("segundo.saida"), std::string(kErroJaEmExecucao) + "\n");
  EXPECT_EQ(read_file("segundo.pasta"), "igual");
  EXPECT_EQ(read_file("COM1"), kGaveta);  // the first terminal's kick only

  write_file("COM1", "");
  const ChildEnd terceiro = filho([] {
    ScriptedToolkit kit;
    kit.idle(3).click(T, kTecSairX, kTecSairY);
    arrancar(com_ecra);
  });
  EXPECT_EQ(terceiro.status, 1);
  EXPECT_EQ(terceiro.out, kArranqueNosFicheiros);
  EXPECT_EQ(read_file("COM1"), kGaveta);
}

// Pixels of pure enough red (the stop's text colour): none of the test
// pictures has any.
int vermelhos(const cv::Mat& img) {
  int n = 0;
  for (int y = 0; y < img.rows; ++y) {
    for (int x = 0; x < img.cols; ++x) {
      const cv::Vec3b p = img.at<cv::Vec3b>(y, x);
      if (p[2] > 200 && p[1] < 60 && p[0] < 60) ++n;
    }
  }
  return n;
}

// The toolkit of the child whose end is recorded by gravar_fim.
ScriptedToolkit* g_kit_filho = nullptr;

// At the child's exit: what the main window showed last and whether the
// script was used up, into "fim.txt" as "<red pixels> <screen> <full screen>
// <steps left>".
void gravar_fim() {
  const ScriptedToolkit& k = *g_kit_filho;
  const auto j = k.open.find(T);
  const cv::Mat& ultima = k.last(T);
  write_file("fim.txt", std::to_string(vermelhos(ultima)) + " " + screen_of(ultima) + " " +
                            std::to_string(j != k.open.end() && j->second.fullscreen) + " " +
                            std::to_string(k.steps_left()));
}

// Standard input that never has a character nor ends: only the window can
// answer a stop.
void entrada_muda() {
  int p[2];
  if (pipe(p) != 0 || dup2(p[0], STDIN_FILENO) < 0) std::abort();
  // p[1] stays open for the life of the process.
}

struct CasoParagemNoEcra {
  const char* nome;
  bool entrada_muda;                                // else standard input is `entrada`
  const char* entrada;                              //
  std::function<void(ScriptedToolkit&)> responder;  // steps after the stop is on show
};

void PrintTo(const CasoParagemNoEcra& c, std::ostream* os) { *os << c.nome; }

class ParagemNoEcra : public Arranque, public ::testing::WithParamInterface<CasoParagemNoEcra> {};

// The register removed in the middle of a shift: the look-up's stop goes to
// the console exactly as before, and is drawn in red over the screen on show
// in the full-screen window, where a click or a key answers it as Enter (or
// the end of input) on the console does.
TEST_P(ParagemNoEcra, RegistoApagadoAMeioDoTurno) {
  const CasoParagemNoEcra& c = GetParam();
  const ChildEnd r = filho(
      [&c] {
        if (c.entrada_muda) entrada_muda();
        static ScriptedToolkit kit;
        g_kit_filho = &kit;
        kit.idle(3)
            .call([] {
              if (vermelhos(g_kit_filho->last(T)) != 0) std::abort();
              std::remove(kFicheiroRegisto);
            })
            .click(T, kTec7X, kTec7Y)
            .idle(1)
            .click(T, kTecOkX, kTecOkY);
        c.responder(kit);
        std::atexit(gravar_fim);
        arrancar(com_ecra);
      },
      c.entrada_muda ? "" : c.entrada);
  EXPECT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kArranqueNosFicheiros + kErroRegisto + "\n");
  int n = 0, ecra_inteiro = 0, restantes = -1;
  char ecra[16] = "";
  ASSERT_EQ(std::sscanf(read_file("fim.txt").c_str(), "%d %15s %d %d", &n, ecra, &ecra_inteiro, &restantes),
            4)
      << read_file("fim.txt");
  EXPECT_GT(n, 300) << "the stop's red text is not on the last picture shown";
  EXPECT_STREQ(ecra, "teclado");  // drawn over the screen that was on show
  EXPECT_EQ(ecra_inteiro, 1);
  EXPECT_EQ(restantes, 0);  // the answer was taken, and nothing after it
}

INSTANTIATE_TEST_SUITE_P(
    Respostas, ParagemNoEcra,
    ::testing::Values(CasoParagemNoEcra{"clique", true, "",
                                        [](ScriptedToolkit& k) { k.idle(5).click(T, 100, 100); }},
                      CasoParagemNoEcra{"tecla", true, "", [](ScriptedToolkit& k) { k.idle(5).key('x'); }},
                      CasoParagemNoEcra{"enter", false, "\n", [](ScriptedToolkit&) {}},
                      CasoParagemNoEcra{"fim_da_entrada", false, "", [](ScriptedToolkit&) {}}),
    [](const ::testing::TestParamInfo<CasoParagemNoEcra>& p) { return std::string(p.param.nome); });

struct CasoImagemApagada {
  const char* nome;
  const char* imagem;
  std::function<void(ScriptedToolkit&)> premir;  // the press that loads it
};

void PrintTo(const CasoImagemApagada& c, std::ostream* os) { *os << c.nome; }

class ImagemApagada : public Arranque, public ::testing::WithParamInterface<CasoImagemApagada> {};

// A screen picture deleted while the terminal runs: the press that loads it
// ends with the picture's console stop and status 1, never by a signal.
TEST_P(ImagemApagada, ParagemComONomeDaImagem) {
  const CasoImagemApagada& c = GetParam();
  const ChildEnd r = filho(
      [&c] {
        static ScriptedToolkit kit;
        g_kit_filho = &kit;
        kit.idle(3).call([&c] { std::remove(c.imagem); });
        c.premir(kit);
        std::atexit(gravar_fim);
        arrancar(com_ecra);
      },
      "\n");
  EXPECT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            kArranqueNosFicheiros + "\n\n\t\tErro ao abrir imagem " + c.imagem + "\n\n\n\t\t\tENTER\n\n");
  int n = 0;
  EXPECT_EQ(std::sscanf(read_file("fim.txt").c_str(), "%d", &n), 1);
  EXPECT_GT(n, 300) << "the stop is not drawn on the screen";
}

INSTANTIATE_TEST_SUITE_P(
    Imagens, ImagemApagada,
    ::testing::Values(CasoImagemApagada{"menu", "img/modo.dll",
                                        [](ScriptedToolkit& k) { k.click(T, kVoltarX, kVoltarY); }},
                      CasoImagemApagada{"saldo", "img/valor.dll",
                                        [](ScriptedToolkit& k) {
                                          k.click(T, kTec7X, kTec7Y).idle(1).click(T, kTecOkX, kTecOkY);
                                        }}),
    [](const ::testing::TestParamInfo<CasoImagemApagada>& p) { return std::string(p.param.nome); });

TEST_F(Arranque, ImagemComLixoEApontadaPeloNome) {
  write_file("img/search.dll", "isto nao e uma imagem");
  const ChildEnd r = run_child(
      [] {
        ScriptedToolkit kit;
        arrancar(com_ecra);
      },
      "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("img/search.dll"), std::string::npos);
}

// A register older or newer than its journal: the start-up says so on the
// console and on the first screen (the menu's message field, in red, for two
// seconds), and leaves both files as they are.
TEST_F(Arranque, RegistoEDiarioQueNaoConferemDitosNaConsolaENoPrimeiroEcra) {
  const std::string diario =
      std::string(kCabecalhoDiario) + "\r\n1;2026-12-16 09:00:00;CREDITO;;7;ANA;10.00;0.50;12.50;13.00\r\n";
  write_file(kFicheiroDiario, diario);
  const ChildEnd r = filho([] {
    static ScriptedToolkit kit;
    kit.idle(3).click(T, kTecSairX, kTecSairY);
    std::atexit([] {
      // Whether the menu's picture with the message in red was shown.
      cv::Mat esperado;
      carregar(esperado, kImgModo);
      escrever_no_campo(esperado, "Registo e diario nao conferem: operacao 1", kMenuMensagem, font, kVermelho,
                        Corte::kNenhum);
      bool visto = false;
      for (const cv::Mat& m : kit.shown[T]) {
        visto = visto || (m.size() == esperado.size() && cv::norm(m, esperado, cv::NORM_INF) == 0);
      }
      bool dois_segundos = false;
      for (const int d : kit.delays) dois_segundos = dois_segundos || d == 2000;
      write_file("ecra.txt", std::string(visto ? "visto" : "nao visto") + (dois_segundos ? " 2000" : ""));
    });
    arrancar(com_ecra);
  });
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "Registo e diario nao conferem: operacao 1\n" + kArranqueNosFicheiros);
  EXPECT_EQ(read_file("ecra.txt"), "visto 2000");
  EXPECT_EQ(read_file(kFicheiroRegisto), "1#7#12.50#ANA#\r\n");
  // The journal as it was, with the start's drawer kick after it.
  EXPECT_EQ(read_file(kFicheiroDiario).substr(0, diario.size()), diario);
  EXPECT_NE(read_file(kFicheiroDiario).find("\r\n2;"), std::string::npos);
}

}  // namespace
