#include "screens/entrada_cartao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/plain_screens.h"
#include "support/scripted_toolkit.h"
#include "support/terminal_setup.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

const char* const T = kJanelaPrincipal;

// A point inside a keypad button.
cv::Point centro(BotaoTeclado b) {
  const Retangulo& r = kTeclado[b].r;
  return {(r.esq + r.dir) / 2, (r.topo + r.fundo) / 2};
}

class EntradaTeclado : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    write_plain_pictures();
    open_main_window();
    modo_leitura = 2;
  }
  void TearDown() override { reset_globals(); }

  ScriptedToolkit& premir(BotaoTeclado b) {
    const cv::Point p = centro(b);
    return kit_.click(T, p.x, p.y).idle(1);
  }
  // The keypad picture with the entry's successive texts drawn over each
  // other, as the screen draws them.
  static cv::Mat teclado_com(const std::vector<std::string>& textos) {
    cv::Mat m = plain_picture("teclado");
    for (const std::string& s : textos) escrever(m, s.c_str(), 50, 260, font, kLaranja);
    return m;
  }
  // The last press of a flow: the screen ends on it.
  void ultimo(BotaoTeclado b) {
    const cv::Point p = centro(b);
    kit_.click(T, p.x, p.y);
  }
  void sair() { ultimo(kTecSair); }

  TempWorkdir dir_{false};
  ScriptedToolkit kit_;
};

TEST_F(EntradaTeclado, DigitosDesenhadosA50_260EmLaranja) {
  premir(kTec1);
  premir(kTec2);
  kit_.idle(1).call([&] {
    EXPECT_STREQ(cartao, "12");
    EXPECT_EQ(cv::norm(kit_.last(T), teclado_com({"", "1", "12"}), cv::NORM_INF), 0);
  });
  sair();
  funcionario();
  EXPECT_EQ(sair_escolha, 1);
  EXPECT_EQ(kit_.steps_left(), 0u);
  EXPECT_EQ(mouse_x, 0);
  EXPECT_EQ(flag_mouse, 0);
}

TEST_F(EntradaTeclado, ZeroPrimeiroNaoContaDepoisDeOutroDigitoSim) {
  premir(kTec0);
  kit_.call([&] { EXPECT_STREQ(cartao, ""); });
  premir(kTec1);
  premir(kTec0);
  premir(kTec0);
  kit_.call([&] { EXPECT_STREQ(cartao, "100"); });
  sair();
  funcionario();
  EXPECT_EQ(kit_.steps_left(), 0u);
}

TEST_F(EntradaTeclado, NoveDigitosNoMaximo) {
  for (int k = 0; k < 12; ++k) premir(kTec7);
  kit_.call([&] { EXPECT_STREQ(cartao, "777777777"); });
  sair();
  funcionario();
  EXPECT_EQ(kit_.steps_left(), 0u);
}

// OK with nothing typed must not start a look-up: there is no register in
// this folder, so a look-up would end the process.
TEST_F(EntradaTeclado, OkSemDigitosNaoFazNada) {
  premir(kTecOk);
  kit_.idle(3).call([&] { EXPECT_EQ(screen_of(kit_.last(T)), "teclado"); });
  sair();
  funcionario();
  EXPECT_EQ(kit_.steps_left(), 0u);
}

TEST_F(EntradaTeclado, LimparRecarregaAImagemEComecaNovoNumero) {
  premir(kTec4);
  premir(kTec2);
  premir(kTecLimpar);
  kit_.idle(1).call([&] {
    EXPECT_STREQ(cartao, "");
    EXPECT_EQ(cv::norm(kit_.last(T), plain_picture("teclado"), cv::NORM_INF), 0);
  });
  premir(kTec5);
  kit_.call([&] { EXPECT_STREQ(cartao, "5"); });
  sair();
  funcionario();
  EXPECT_EQ(kit_.steps_left(), 0u);
}

struct CasoColuna {
  int x;
  const char* esperado;
};

class EntradaColunas : public EntradaTeclado, public ::testing::WithParamInterface<CasoColuna> {};

TEST_P(EntradaColunas, BordasDasColunas) {
  kit_.click(T, GetParam().x, 180).idle(2).call([&] { EXPECT_STREQ(cartao, GetParam().esperado); });
  sair();
  funcionario();
  EXPECT_EQ(kit_.steps_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bordas, EntradaColunas,
                         ::testing::Values(CasoColuna{168, ""}, CasoColuna{169, "1"}, CasoColuna{236, "1"},
                                           CasoColuna{240, ""}, CasoColuna{243, ""}, CasoColuna{244, "2"},
                                           CasoColuna{312, "2"}, CasoColuna{385, "3"}, CasoColuna{386, ""}));

TEST_F(EntradaTeclado, VoltarDeixaSairEscolhaA0) {
  sair_escolha = 0;
  ultimo(kTecVoltar);
  funcionario();
  EXPECT_EQ(sair_escolha, 0);
  EXPECT_EQ(kit_.steps_left(), 0u);
}

// With no press since entry the main window is replaced on the 1001st pass
// and every 1001 passes after; after any press, never again.
TEST_F(EntradaTeclado, RefrescamentoSemPremirACada1001Passagens) {
  kit_.idle(999)
      .call([&] { EXPECT_EQ(kit_.created[T], 1); })  // pass 1000
      .call([&] {                                    // pass 1001
        EXPECT_EQ(kit_.created[T], 2);
        EXPECT_EQ(kit_.destroyed[T], 1);
        EXPECT_EQ(kit_.open[T].cb, &mouseEvent);
        EXPECT_EQ(screen_of(kit_.last(T)), "teclado");
      })
      .idle(999)
      .call([&] { EXPECT_EQ(kit_.created[T], 2); })   // pass 2001
      .call([&] { EXPECT_EQ(kit_.created[T], 3); });  // pass 2002
  premir(kTec3);
  kit_.idle(3000).call([&] {
    EXPECT_EQ(kit_.created[T], 3);
    EXPECT_TRUE(kit_.open[T].fullscreen);
  });
  sair();
  funcionario();
  EXPECT_EQ(kit_.steps_left(), 0u);
}

// An idle screen shows its picture once: re-showing an unchanged picture
// every 2 ms costs half a core.
TEST_F(EntradaTeclado, EcraParadoNaoVoltaAMostrarAImagem) {
  kit_.idle(2).call([&] { EXPECT_EQ(kit_.shown[T].size(), 1u); }).idle(500).call([&] {
    EXPECT_EQ(kit_.shown[T].size(), 1u);
  });
  premir(kTec9);
  kit_.idle(2).call([&] { EXPECT_EQ(kit_.shown[T].size(), 2u); });
  sair();
  funcionario();
  EXPECT_EQ(kit_.steps_left(), 0u);
}

// The search starts a fresh number: the digits typed before it are gone
// from the entry and from the screen.
TEST_F(EntradaTeclado, ProcuraEsvaziaONumero) {
  write_file("data_cliente.dat", "1#7#12.50#ANA#\r\n");
  premir(kTec1);
  premir(kTec2);
  premir(kTecProcurar);
  const Retangulo& ok = kQwerty[kQwertyConfirmar].r;
  kit_.click(kJanelaQwerty, ok.esq + 5, ok.topo + 5)
      .idle(2)
      .click(kJanelaProcura, kProcuraFechar.r.esq + 10, kProcuraFechar.r.topo + 10)
      .idle(3)
      .call([&] {
        EXPECT_STREQ(cartao, "");
        EXPECT_EQ(cv::norm(kit_.last(T), plain_picture("teclado"), cv::NORM_INF), 0);
        EXPECT_EQ(kit_.open.count(kJanelaQwerty), 0u);
        EXPECT_EQ(kit_.open.count(kJanelaProcura), 0u);
        EXPECT_TRUE(backup_qwerty.empty());
      });
  premir(kTec8);
  kit_.call([&] { EXPECT_STREQ(cartao, "8"); });
  sair();
  funcionario();
  EXPECT_EQ(kit_.steps_left(), 0u);
}

struct CasoLeitor {
  std::string teclas;
  std::vector<int> numeros;  // one per completed string
};

class LeitorCartaoTabela : public ::testing::TestWithParam<CasoLeitor> {};

TEST_P(LeitorCartaoTabela, Cadeias) {
  LeitorCartao l;
  std::vector<int> lidos;
  for (unsigned char c : GetParam().teclas) {
    if (l.tecla(c)) lidos.push_back(l.numero());
  }
  EXPECT_EQ(lidos, GetParam().numeros);
}

INSTANTIATE_TEST_SUITE_P(Casos, LeitorCartaoTabela,
                         ::testing::Values(CasoLeitor{";1234_", {1234}}, CasoLeitor{";12ab_", {12}},
                                           CasoLeitor{"_", {0}}, CasoLeitor{"x_", {0}},
                                           CasoLeitor{";abc_", {0}}, CasoLeitor{";0000_", {0}},
                                           CasoLeitor{";12345678_", {12345678}},
                                           // Over-long strings are dropped whole, then the next is read.
                                           CasoLeitor{";123456789_;55_", {0, 55}},
                                           CasoLeitor{";99999999999999999_", {0}},
                                           CasoLeitor{"%42_%43_", {42, 43}}));

TEST(LeitorCartaoCodigos, UsaOs8BitsBaixos) {
  LeitorCartao l;
  EXPECT_FALSE(l.tecla(0x1000 + ';'));
  EXPECT_FALSE(l.tecla(0x1000 + '7'));
  EXPECT_TRUE(l.tecla(0x1000 + '_'));
  EXPECT_EQ(l.numero(), 7);
}

TEST_F(EntradaTeclado, ModoLeitorNumeroZeroEIgnoradoENumeroBomTermina) {
  modo_leitura = 1;
  cv::Mat esperado = plain_picture("cartao");
  escrever(esperado, "1234", 50, 260, font, kLaranja);
  kit_.keys(";_x")         // empty number: ignored
      .click(T, 300, 300)  // presses are stored but never acted on
      .keys(";ab_x")
      .keys(";1234_\r")
      .call([&] { EXPECT_EQ(cv::norm(kit_.last(T), esperado, cv::NORM_INF), 0); });
  funcionario();
  EXPECT_EQ(numero_cartao, 1234);
  EXPECT_EQ(sair_escolha, 1);
  EXPECT_EQ(flag_mouse, 0);
  EXPECT_EQ(mouse_x, 0);
  EXPECT_EQ(kit_.steps_left(), 0u);
}

// A reader types "_" with Shift: the toolkit may hand over the Shift press
// on its own (X key symbol 0xFFE1, with modifier bits above), which is no
// character of the card string.
TEST_F(EntradaTeclado, ModoLeitorIgnoraTeclasQueNaoEscrevem) {
  modo_leitura = 1;
  kit_.key(';')
      .key(0xFFE1)
      .key('1')
      .key('2')
      .key(0x2000000 | 0xFFE1)
      .key(0x20000 | '_')
      .key(0xFFE2)
      .key('x')
      .call([] {});
  funcionario();
  EXPECT_EQ(numero_cartao, 12);
  EXPECT_EQ(sair_escolha, 1);
  EXPECT_EQ(kit_.steps_left(), 0u);
}

// ---- The reader with the key queue (a display with X) ----

class LeitorComFila : public EntradaTeclado {
 protected:
  void SetUp() override {
    EntradaTeclado::SetUp();
    modo_leitura = 1;
    kit_.key_queue = true;
  }
  // The number read stays on show for 2 s by the clock; then the script
  // ends.
  void numero_a_vista() {
    kit_.call([&] { relogio_.advance_ms(2000); });
  }
  // The checks every reading ends with: the number, the end of the menu,
  // the main window watched and left alone again, the script used up.
  void leu(int numero) {
    EXPECT_EQ(numero_cartao, numero);
    EXPECT_EQ(sair_escolha, 1);
    EXPECT_EQ(kit_.watched, std::vector<std::string>{T});
    EXPECT_EQ(kit_.stops, 1);
    EXPECT_EQ(kit_.steps_left(), 0u);
  }

  FixedClock relogio_;
};

// A reader on USB types the whole string before the window is polled
// again: HighGUI keeps only its last key, the queue keeps them all.
TEST_F(LeitorComFila, CadeiaInteiraNumaSoPassagem) {
  kit_.typed(";12345678_x");
  numero_a_vista();
  funcionario();
  leu(12345678);
}

// The queue's characters count, not the window's: the window's last key
// may be any key of the string, or a Shift press that came after it.
TEST_F(LeitorComFila, AsTeclasDaJanelaNaoContam) {
  kit_.typed(";1", '9').typed("2", 0xFFE1).typed("", 0xFFE1).typed("3_", '7').typed("x");
  numero_a_vista();
  funcionario();
  leu(123);
}

// Shift presses type nothing: an 8-digit card whose "_" came with Shift is
// still 8 characters long, not 9 (which would be refused as over-long).
TEST_F(LeitorComFila, ShiftSozinhoNaoEntraNaCadeia) {
  kit_.typed(";1234", 0xFFE1)
      .typed("", 0xFFE1)
      .typed("5678", 0xFFE1)
      .typed("_", 0x20000 | '_')
      .typed("", 0xFFE1)
      .typed("x");
  numero_a_vista();
  funcionario();
  leu(12345678);
}

// Bad strings are refused as before, however fast they come: over-long
// ones whole, and those that start with no digit; the next string is read.
TEST_F(LeitorComFila, CadeiasMasRecusadasMesmoSeguidas) {
  kit_.typed(";123456789_x;ab12_x;-34_x;_x;00000000_x;55_x");
  numero_a_vista();
  funcionario();
  leu(55);
}

TEST_F(LeitorComFila, CadeiaMaIgnoradaDepoisUmaTeclaPorPassagem) {
  kit_.typed(";123456789_x");
  for (char c : std::string(";87654321_x")) kit_.idle(2).typed(std::string(1, c));
  numero_a_vista();
  funcionario();
  leu(87654321);
}

// While nothing is typed the window is pumped with a short wait, never
// with wait_key(0), which would hang on the window's keys; the prompt is
// on show meanwhile.
TEST_F(LeitorComFila, EsperaBombeiaAJanelaSemParar) {
  kit_.idle(20).call([&] {
    EXPECT_EQ(screen_of(kit_.last(T)), "cartao");
    EXPECT_GE(kit_.delays.size(), 20u);
    for (int d : kit_.delays) EXPECT_GT(d, 0);
  });
  kit_.typed(";42_x");
  numero_a_vista();
  funcionario();
  leu(42);
}

// The number read stays on show its 2 s: the window's own copies of the
// card's keys, still coming in after the queue had them all, do not cut
// it short (the program ends after it).
TEST_F(LeitorComFila, NumeroLidoFicaAVistaOsDoisSegundos) {
  cv::Mat esperado = plain_picture("cartao");
  escrever(esperado, "42", 50, 260, font, kLaranja);
  kit_.typed(";42_x", -1)
      .key('4')
      .key('2')
      .key(0x20000 | '_')
      .key('x')
      .call([&] { relogio_.advance_ms(1999); })
      .call([&] {
        EXPECT_EQ(cv::norm(kit_.last(T), esperado, cv::NORM_INF), 0);
        EXPECT_EQ(ok_cartao, 0);
        relogio_.advance_ms(1);
      });
  funcionario();
  leu(42);
}

// Every key in order at any rate: random cards split at random into the
// polls (from one key per poll to the whole string in one), the "_" with
// or without Shift, the window keeping any one key of each poll.
TEST_F(LeitorComFila, TodasAsTeclasEmOrdemAQualquerRitmo) {
  std::mt19937 aleatorio(20240611);
  kit_.record = false;
  for (int volta = 0; volta < 120; ++volta) {
    numero_cartao = 0;
    sair_escolha = 0;
    kit_.watched.clear();
    kit_.stops = 0;
    const int numero = std::uniform_int_distribution<int>(1, 99999999)(aleatorio);
    const std::string cadeia = ";" + std::to_string(numero) + "_x";
    const bool shift = volta % 2 == 1;
    const int max_passo = 1 + volta % 12;
    std::size_t feito = 0;
    while (feito < cadeia.size()) {
      const std::size_t n = std::min<std::size_t>(
          cadeia.size() - feito, std::uniform_int_distribution<std::size_t>(0, max_passo)(aleatorio));
      const std::string parte = cadeia.substr(feito, n);
      feito += n;
      // With Shift the window's last key is the Shift press now and then.
      if (shift && std::uniform_int_distribution<int>(0, 2)(aleatorio) == 0)
        kit_.typed(parte, 0xFFE1);
      else
        kit_.typed(parte);
    }
    numero_a_vista();
    SCOPED_TRACE("card " + cadeia + ", at most " + std::to_string(max_passo) + " keys per poll");
    funcionario();
    leu(numero);
    if (HasFailure()) return;
  }
}

// Without the queue (no X display) the window's keys are read as before.
TEST_F(EntradaTeclado, ModoLeitorSemFilaLeAsTeclasDaJanela) {
  modo_leitura = 1;
  kit_.key_queue = false;
  kit_.keys(";77_x").idle(1);
  funcionario();
  EXPECT_EQ(numero_cartao, 77);
  EXPECT_EQ(kit_.watched, std::vector<std::string>{T});
  for (std::size_t k = 0; k + 1 < kit_.delays.size(); ++k) EXPECT_EQ(kit_.delays[k], 0);
  EXPECT_EQ(kit_.steps_left(), 0u);
}

TEST_F(EntradaTeclado, OutroModoVoltaLogo) {
  modo_leitura = 0;
  funcionario();
  EXPECT_EQ(kit_.delays.size(), 0u);
}

}  // namespace
