#include "ui/callbacks.h"

#include <gtest/gtest.h>

#include "funcoes.h"
#include "support/fixture.h"
#include "ui/retangulos.h"

namespace {

struct CasoEvento {
  int evt;
  bool guarda;
};

class CallbacksEventos : public ::testing::TestWithParam<CasoEvento> {};

// Only the left-button press (1) is stored; moves (0), releases (4), the
// right button (2, 5) and double clicks (7) change nothing; and a press in
// one window never touches another window's globals.
TEST_P(CallbacksEventos, SoOPremirEsquerdoGuardaEApenasNaSuaJanela) {
  const CasoEvento c = GetParam();
  struct {
    void (*cb)(int, int, int, int, void*);
    int* x;
    int* y;
    int* flag;
  } janelas[] = {{mouseEvent, &mouse_x, &mouse_y, &flag_mouse},
                 {mouseEvent2, &mouse_x_t, &mouse_y_t, &flag_mouse_t},
                 {mouseEvent3, &mouseXSearch, &mouseYSearch, &flagMouseSearch}};
  for (auto& alvo : janelas) {
    reset_globals();
    alvo.cb(c.evt, 123, 45, 0, nullptr);
    for (auto& j : janelas) {
      const bool esta = &j == &alvo && c.guarda;
      EXPECT_EQ(*j.x, esta ? 123 : 0);
      EXPECT_EQ(*j.y, esta ? 45 : 0);
      EXPECT_EQ(*j.flag, esta ? 1 : 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codigos, CallbacksEventos,
                         ::testing::Values(CasoEvento{0, false}, CasoEvento{1, true}, CasoEvento{2, false},
                                           CasoEvento{3, false}, CasoEvento{4, false}, CasoEvento{5, false},
                                           CasoEvento{7, false}, CasoEvento{10, false}));

TEST(CallbacksEventos, UmPremirMaisNovoSubstituiOAnterior) {
  reset_globals();
  mouseEvent(1, 10, 20, 0, nullptr);
  mouseEvent(4, 10, 20, 0, nullptr);
  mouseEvent(1, 300, 200, 0, nullptr);
  EXPECT_EQ(mouse_x, 300);
  EXPECT_EQ(mouse_y, 200);
  EXPECT_EQ(flag_mouse, 1);
}

struct CasoAcerto {
  int x, y;
  bool acerta;
};

class AcertoBordas : public ::testing::TestWithParam<CasoAcerto> {};

// Strict on the left and top edges, inclusive on the right and bottom.
TEST_P(AcertoBordas, Retangulo) {
  const Retangulo r{68, 242, 224, 288};
  EXPECT_EQ(acerta(r, GetParam().x, GetParam().y), GetParam().acerta) << GetParam().x << "," << GetParam().y;
}

INSTANTIATE_TEST_SUITE_P(Bordas, AcertoBordas,
                         ::testing::Values(CasoAcerto{68, 250, false}, CasoAcerto{69, 250, true},
                                           CasoAcerto{242, 250, true}, CasoAcerto{243, 250, false},
                                           CasoAcerto{100, 224, false}, CasoAcerto{100, 225, true},
                                           CasoAcerto{100, 288, true}, CasoAcerto{100, 289, false},
                                           CasoAcerto{242, 288, true}, CasoAcerto{0, 0, false}));

// The cleared position (0, 0) must hit no rectangle of any screen: that is
// what makes clearing the coordinates consume a press.
TEST(AcertoBordas, PosicaoLimpaNaoAcertaNenhumBotao) {
  for (const Botao& b : kMenu) EXPECT_FALSE(acerta(b.r, 0, 0)) << b.nome;
  for (const Botao& b : kTeclado) EXPECT_FALSE(acerta(b.r, 0, 0)) << b.nome;
  for (const Botao& b : kCriar) EXPECT_FALSE(acerta(b.r, 0, 0)) << b.nome;
  for (const Botao& b : kValor) EXPECT_FALSE(acerta(b.r, 0, 0)) << b.nome;
  for (const Botao& b : kQwerty) EXPECT_FALSE(acerta(b.r, 0, 0)) << b.nome;
  EXPECT_FALSE(acerta(kProcuraFechar.r, 0, 0));
}

}  // namespace
