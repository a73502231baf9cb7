#include "shell/menu.h"

#include <gtest/gtest.h>

#include <string>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "register/lista.h"
#include "shell/arranque.h"
#include "shell/callbacks.h"
#include "shell/desenho.h"
#include "shell/ecras.h"
#include "support/ecras_teste.h"
#include "support/fixture.h"
#include "support/processo.h"
#include "support/scripted_toolkit.h"

namespace {

const char* const T = kJanelaPrincipal;

// Picture points inside the buttons.
constexpr int kTecladoX = 400, kTecladoY = 250;    // menu: keypad
constexpr int kEsquerdoX = 100, kEsquerdoY = 250;  // menu: reader / list
constexpr int kSairX = 293, kSairY = 377;          // menu: exit
constexpr int kVoltarX = 510, kVoltarY = 268;      // keypad: back
constexpr int kTecSairX = 509, kTecSairY = 372;    // keypad: exit

class MenuFluxo : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    imagens_simples();
    write_file("data_cliente.dat", "Estado#Cartao#Saldo#Nome#\r\n1#7#12.50#ANA#\r\n1#8#0#RUI#\r\n");
    write_file("COM1", "");
    std::snprintf(nome_com, sizeof nome_com, "COM1");
    velocidade = 9600;
    set_com_pin();
    iniciar_fonte(&font, 1.0, 1);
    iniciar_fonte(&font_mini, 0.7, 0);
    carregar(frame_teclado, "img/qwerty.dll");
    tk::criar_janela(T, tk::kNormal);
    tk::callback(T, mouseEvent);
  }
  void TearDown() override { reset_globals(); }

  TempWorkdir dir_{false};
  ScriptedToolkit kit_;
};

TEST_F(MenuFluxo, PrimeiraPassagemAbreOTecladoSemPremirEVoltarMostraOMenu) {
  kit_.idle(2)
      .call([&] {
        EXPECT_EQ(ecra_de(kit_.last(T)), "teclado");
        EXPECT_EQ(modo_leitura, 2);
      })
      .click(T, kVoltarX, kVoltarY)
      .idle(1)
      .call([&] { EXPECT_EQ(ecra_de(kit_.last(T)), "modo"); })
      .idle(20)  // the menu waits for a press
      .call([&] {
        EXPECT_EQ(ecra_de(kit_.last(T)), "modo");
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
      .call([&] { EXPECT_EQ(ecra_de(kit_.last(T)), "teclado"); })
      .click(T, kTecSairX, kTecSairY);
  escolha();
  EXPECT_EQ(sair, 1);
  EXPECT_EQ(kit_.steps_left(), 0u);
}

TEST_F(MenuFluxo, ComLeitorConfiguradoORetanguloEsquerdoLeUmCartaoENuncaExportaALista) {
  leitura_cartao = 1;
  cv::Mat esperado = imagem_simples("cartao");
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
  cv::Mat esperado = imagem_simples("modo");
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
      .call([&] { EXPECT_EQ(ecra_de(kit_.last(T)), "modo"); })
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
        EXPECT_EQ(ecra_de(kit_.last(T)), "teclado");
        EXPECT_EQ(modo_leitura, 2);
      })
      .click(T, kTecSairX, kTecSairY);
  escolha();
  EXPECT_EQ(kit_.steps_left(), 0u);
}

TEST_F(MenuFluxo, PremirForaDosBotoesNaoFazNada) {
  kit_.idle(2)
      .click(T, kVoltarX, kVoltarY)
      .idle(2)
      .click(T, 400, 287)  // just below the keypad button (bottom 286)
      .idle(3)
      .call([&] {
        EXPECT_EQ(ecra_de(kit_.last(T)), "modo");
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
    imagens_simples();
    write_file("data_config.dat", config_text(0, "COM1", 9600, "5"));
    write_file("data_cliente.dat", "1#7#12.50#ANA#\r\n");
    write_file("COM1", "");
  }
  TempWorkdir dir_{false};
};

bool com_ecra() { return true; }
bool sem_ecra() { return false; }

TEST_F(Arranque, SaiComStatus1PeloBotaoSairDepoisDeAbrirAGaveta) {
  const FimProcesso r = correr_filho([] {
    ScriptedToolkit kit;
    kit.idle(3).click(T, kTecSairX, kTecSairY);
    arrancar(com_ecra);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kMsgExecucao) + "\n");
  EXPECT_EQ(read_file("COM1"), std::string("\x1b\x70\x00\x28\x30", 5));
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
  const FimProcesso r = correr_filho(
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

TEST_F(Arranque, ImagemComLixoEApontadaPeloNome) {
  write_file("img/search.dll", "isto nao e uma imagem");
  const FimProcesso r = correr_filho(
      [] {
        ScriptedToolkit kit;
        arrancar(com_ecra);
      },
      "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("img/search.dll"), std::string::npos);
}

}  // namespace
