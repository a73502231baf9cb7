// The on-screen keyboard, run through the scripted toolkit: what each click
// does to the typed text and the flags, and the exact pictures shown.
#include "screens/qwerty.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "support/field_pixels.h"
#include "support/fixture.h"
#include "support/scripted_toolkit.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/retangulos.h"

namespace {

const std::string kJanela = "Teclado Virtual";

// The centre of the key whose name in kQwerty is `nome` ("A", "confirmar"...).
cv::Point centro(const std::string& nome) {
  for (const Botao& b : kQwerty) {
    if (nome == b.nome) return cv::Point((b.r.esq + b.r.dir) / 2 + 1, (b.r.topo + b.r.fundo) / 2 + 1);
  }
  ADD_FAILURE() << "no key named " << nome;
  return cv::Point(0, 0);
}

class TecladoTest : public ::testing::Test {
 protected:
  TecladoTest() : dir_(false) {
    reset_globals();
    std::filesystem::create_directory("img");
    // A noisy background, so a text in the wrong place or a stale copy shows.
    cv::Mat fundo(kAlturaQwerty, kLarguraQwerty, CV_8UC3);
    cv::RNG rng(20240611);
    rng.fill(fundo, cv::RNG::UNIFORM, 0, 256);
    std::vector<uchar> png;
    cv::imencode(".png", fundo, png);
    write_file("img/qwerty.dll", std::string(png.begin(), png.end()));
    novo_toolkit();
    carregar(frame_teclado, "img/qwerty.dll");  // as the start-up loads it
  }
  ~TecladoTest() override {
    tk_.reset();
    reset_globals();
  }

  // A fresh scripted toolkit (the previous one's records are gone).
  ScriptedToolkit& novo_toolkit() {
    tk_.reset();
    tk_ = std::make_unique<ScriptedToolkit>();
    tk::mark_changed(frame_teclado);
    return *tk_;
  }

  ScriptedToolkit& tk() { return *tk_; }

  // Adds a click on each named key to the script.
  void teclas(const std::vector<std::string>& nomes) {
    for (const std::string& n : nomes) {
      const cv::Point p = centro(n);
      tk_->click(kJanela, p.x, p.y);
    }
  }

  // The keyboard picture with `s` drawn where the typed text goes, as its
  // field shows it: a text too long for it smaller, or cut with "...".
  cv::Mat com_texto(const std::string& s) const {
    cv::Mat m = frame_teclado.clone();
    const Ajuste a = ajustar(s, Fonte{1.0, 1}, kQwertyTexto, Corte::kReticencias);
    escrever(m, a.texto.c_str(), 20, 408, Fonte{a.escala, 1}, cv::Scalar(0, 0, 0));
    return m;
  }

  std::size_t mostradas() { return tk_->shown[kJanela].size(); }

  TempWorkdir dir_;
  std::unique_ptr<ScriptedToolkit> tk_;
};

TEST_F(TecladoTest, ABBackspaceCGivesACAndEveryClickShowsTheText) {
  teclas({"A", "B", "apagar", "C", "confirmar"});
  correr_qwerty();

  EXPECT_STREQ(texto1, "AC");
  EXPECT_EQ(i, 0);
  EXPECT_EQ(sair2, 1);
  EXPECT_EQ(mouse_x_t, 0);
  EXPECT_EQ(mouse_y_t, 0);
  EXPECT_EQ(flag_mouse_t, 0);

  // The plain keyboard on opening, the empty copy on the first pass, then one
  // redraw per click; idle re-shows of an unchanged picture add nothing.
  const std::vector<std::string> textos = {"", "A", "AB", "A", "AC", "AC"};
  const std::vector<cv::Mat>& vistas = tk().shown[kJanela];
  ASSERT_EQ(vistas.size(), textos.size() + 1);
  EXPECT_TRUE(same_pixels(vistas[0], frame_teclado));
  for (std::size_t k = 0; k < textos.size(); ++k) {
    SCOPED_TRACE("picture " + std::to_string(k + 1) + ": \"" + textos[k] + "\"");
    EXPECT_TRUE(same_pixels(vistas[k + 1], com_texto(textos[k])));
  }
  // The comparison tells texts and places apart.
  EXPECT_FALSE(same_pixels(com_texto("AC"), com_texto("A")));
  cv::Mat deslocado = frame_teclado.clone();
  escrever(deslocado, "AC", 21, 408, Fonte{1.0, 1}, cv::Scalar(0, 0, 0));
  EXPECT_FALSE(same_pixels(tk().last(kJanela), deslocado));

  for (int d : tk().delays) EXPECT_EQ(d, 8);
  EXPECT_EQ(tk().delays.size(), 5u);
}

TEST_F(TecladoTest, EveryCharacterKeyTypesItsOwnCharacter) {
  std::vector<std::string> nomes;
  std::string esperado;
  for (std::size_t k = 0; k < kQwertyN; ++k) {
    if (k == kQwertyConfirmar || k == kQwertyApagar || k == kQwertySairPrograma) continue;
    nomes.push_back(kQwerty[k].nome);
    esperado += kQwerty[k].rotulo;
  }
  ASSERT_EQ(esperado, "QWERTYUIOPASDFGHJKLZXCVBNM1234567890 ");
  nomes.push_back("confirmar");
  teclas(nomes);
  correr_qwerty();
  EXPECT_EQ(std::string(texto1), esperado);
  EXPECT_EQ(sair, 0);
  EXPECT_TRUE(same_pixels(tk().last(kJanela), com_texto(esperado)));
}

TEST_F(TecladoTest, KeyRectanglesAreOpenLeftAndTopClosedRightAndBottom) {
  struct Caso {
    int x, y;
    const char* texto;
  };
  const Caso casos[] = {
      {9, 50, ""},      // Q, left edge
      {44, 72, "Q"},    // Q, right bottom corner
      {10, 21, "Q"},    // Q, just inside the left top corner
      {10, 20, ""},     // Q, top edge
      {45, 50, ""},     // right of Q
      {44, 73, ""},     // below Q
      {50, 50, ""},     // between Q and W
      {56, 50, ""},     // W, left edge
      {92, 72, "W"},    // W, right bottom corner
      {476, 72, "P"},   // P, right bottom corner
      {477, 72, ""},    // right of P
      {34, 101, "A"},   // A, left top corner inside
      {33, 120, ""},    // A, left edge
      {452, 153, "L"},  // L, right bottom corner
      {111, 180, "Z"},  // Z
      {399, 231, "M"},  // M, right bottom corner
      {8, 270, ""},     // 1, left edge
      {9, 250, "1"},    // 1, left top corner inside
      {467, 292, "0"},  // 0, right bottom corner
      {11, 310, " "},   // space bar, left top corner inside
      {396, 356, " "},  // space bar, right bottom corner
      {397, 356, ""},   // between the space bar and the key right of it
      {0, 0, ""},       // the cleared position
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE("click at " + std::to_string(c.x) + "," + std::to_string(c.y));
    reset_globals();
    carregar(frame_teclado, "img/qwerty.dll");
    novo_toolkit().click(kJanela, c.x, c.y);
    teclas({"confirmar"});
    correr_qwerty();
    EXPECT_STREQ(texto1, c.texto);
    EXPECT_EQ(sair, 0);
    // Both clicks were used: only the confirm key ended the keyboard.
    EXPECT_EQ(tk().delays.size(), 2u);
    EXPECT_TRUE(same_pixels(tk().last(kJanela), com_texto(c.texto)));
  }
}

TEST_F(TecladoTest, ConfirmAndBackspaceRectangleEdges) {
  struct Caso {
    int x, y;
    bool confirma;
  };
  const Caso confirmar[] = {{5, 180, true},   {54, 231, true},  {4, 200, false},
                            {54, 232, false}, {55, 200, false}, {30, 179, false}};
  for (const Caso& c : confirmar) {
    SCOPED_TRACE("confirm click at " + std::to_string(c.x) + "," + std::to_string(c.y));
    reset_globals();
    carregar(frame_teclado, "img/qwerty.dll");
    novo_toolkit().click(kJanela, c.x, c.y);
    teclas({"confirmar"});
    correr_qwerty();
    EXPECT_EQ(sair2, 1);
    EXPECT_EQ(tk().delays.size(), c.confirma ? 1u : 2u);
  }

  struct Apagar {
    int x, y;
    const char* texto;
  };
  const Apagar apagar[] = {{471, 231, "A"}, {423, 180, "A"}, {422, 200, "AB"}, {472, 200, "AB"}};
  for (const Apagar& c : apagar) {
    SCOPED_TRACE("backspace click at " + std::to_string(c.x) + "," + std::to_string(c.y));
    reset_globals();
    carregar(frame_teclado, "img/qwerty.dll");
    novo_toolkit();
    teclas({"A", "B"});
    tk().click(kJanela, c.x, c.y);
    teclas({"confirmar"});
    correr_qwerty();
    EXPECT_STREQ(texto1, c.texto);
  }
}

TEST_F(TecladoTest, ClickBetweenKeysRedrawsButKeepsTheText) {
  std::size_t antes = 0, depois = 0, parado = 0;
  teclas({"A"});
  tk().idle(2).call([&] { antes = mostradas(); }).click(kJanela, 50, 50).call([&] {
    depois = mostradas();
    EXPECT_STREQ(texto1, "A");
    EXPECT_EQ(i, 1);
  });
  tk().idle(3).call([&] { parado = mostradas(); });
  teclas({"confirmar"});
  correr_qwerty();

  EXPECT_EQ(depois, antes + 1);  // a new picture, shown once
  EXPECT_EQ(parado, depois);     // idle passes show nothing new
  const std::vector<cv::Mat>& vistas = tk().shown[kJanela];
  EXPECT_TRUE(same_pixels(vistas[depois - 1], com_texto("A")));
  EXPECT_STREQ(texto1, "A");
}

TEST_F(TecladoTest, ConfirmOnEmptyTextEndsWithAnEmptyText) {
  std::strcpy(texto1, "VELHO");
  i = 5;
  sair2 = 1;
  teclas({"confirmar"});
  correr_qwerty();
  EXPECT_STREQ(texto1, "");
  EXPECT_EQ(i, 0);
  EXPECT_EQ(sair2, 1);
  EXPECT_EQ(tk().delays.size(), 1u);
  EXPECT_TRUE(same_pixels(tk().last(kJanela), frame_teclado));
}

TEST_F(TecladoTest, KeyRightOfSpaceBarSetsSairAndTheKeyboardStaysOpen) {
  sair = 5;
  tk().call([] { EXPECT_EQ(sair, 0); });
  teclas({"A", "sair"});
  tk().idle(3).call([&] {
    EXPECT_EQ(sair, 1);
    EXPECT_EQ(sair2, 0);
    EXPECT_STREQ(texto1, "A");
    EXPECT_EQ(i, 1);
    EXPECT_EQ(tk().open.count(kJanela), 1u);
    EXPECT_TRUE(same_pixels(tk().last(kJanela), com_texto("A")));
  });
  teclas({"B", "confirmar"});
  correr_qwerty();
  EXPECT_STREQ(texto1, "AB");
  EXPECT_EQ(sair, 1);
  EXPECT_EQ(sair2, 1);
}

TEST_F(TecladoTest, NextOpeningStartsEmpty) {
  // Registration: run, then close window and picture together.
  teclas({"A", "B", "confirmar"});
  correr_qwerty();
  EXPECT_STREQ(texto1, "AB");
  EXPECT_EQ(i, 0);
  fechar_qwerty();
  EXPECT_TRUE(backup_qwerty.empty());
  EXPECT_EQ(tk().open.count(kJanela), 0u);
  EXPECT_EQ(tk().destroyed[kJanela], 1);

  // Search: the window goes first, the picture after the search.
  tk().call([] {
    EXPECT_STREQ(texto1, "");
    EXPECT_EQ(i, 0);
  });
  teclas({"C", "confirmar"});
  correr_qwerty();
  EXPECT_STREQ(texto1, "C");
  EXPECT_TRUE(same_pixels(tk().last(kJanela), com_texto("C")));
  destruir_janela_qwerty();
  EXPECT_EQ(tk().open.count(kJanela), 0u);
  EXPECT_FALSE(backup_qwerty.empty());
  EXPECT_STREQ(texto1, "C");  // still there for the search
  libertar_qwerty();
  EXPECT_TRUE(backup_qwerty.empty());

  // A third opening shows the plain keyboard before any click.
  teclas({"confirmar"});
  correr_qwerty();
  EXPECT_STREQ(texto1, "");
  const std::vector<cv::Mat>& vistas = tk().shown[kJanela];
  EXPECT_TRUE(same_pixels(vistas[vistas.size() - 2], frame_teclado));
}

TEST_F(TecladoTest, BackspaceOnEmptyTextDoesNothing) {
  teclas({"apagar", "apagar"});
  tk().call([&] {
    EXPECT_EQ(i, 0);
    EXPECT_STREQ(texto1, "");
    EXPECT_TRUE(same_pixels(tk().last(kJanela), frame_teclado));
  });
  teclas({"A", "apagar", "apagar", "B", "confirmar"});
  correr_qwerty();
  EXPECT_STREQ(texto1, "B");
  EXPECT_EQ(i, 0);
}

TEST_F(TecladoTest, TextStopsGrowingAt169Characters) {
  const std::string letras = "QWERTYUIOPASDFGHJKLZXCVBNM";
  std::vector<std::string> nomes;
  std::string esperado;
  for (int k = 0; k < 175; ++k) {
    const std::string c(1, letras[k % letras.size()]);
    nomes.push_back(c);
    if (k < 169) esperado += c;
  }
  ASSERT_EQ(esperado.size(), kTextoMaximo);
  teclas(nomes);
  tk().call([&] {
    EXPECT_EQ(i, 169);
    EXPECT_EQ(std::string(texto1), esperado);
    EXPECT_TRUE(same_pixels(tk().last(kJanela), com_texto(esperado)));
    // Every click was redrawn, also the refused ones.
    EXPECT_EQ(mostradas(), 2u + 175u);
  });
  teclas({"apagar", "1", "2", "confirmar"});
  correr_qwerty();
  esperado.back() = '1';
  EXPECT_EQ(std::string(texto1), esperado);
  EXPECT_EQ(std::strlen(texto1), 169u);
  EXPECT_TRUE(same_pixels(tk().last(kJanela), com_texto(esperado)));
}

TEST_F(TecladoTest, PressesElsewhereDoNotType) {
  tk::create_window("Tolvenar", tk::kNormal);
  tk::set_mouse_callback("Tolvenar", mouseEvent);
  const cv::Point a = centro("A");
  std::size_t antes = 0;
  tk().call([&] { antes = mostradas(); });
  tk().click("Tolvenar", a.x, a.y);
  tk().event(kJanela, 2, a.x, a.y);  // right button
  tk().event(kJanela, 0, a.x, a.y);  // move
  tk().event(kJanela, 4, a.x, a.y);  // release
  tk().event(kJanela, 7, a.x, a.y);  // double click
  tk().call([&] {
    EXPECT_STREQ(texto1, "");
    EXPECT_EQ(mouse_x_t, 0);
    EXPECT_EQ(flag_mouse_t, 0);
    EXPECT_EQ(mouse_x, a.x);
    EXPECT_EQ(flag_mouse, 1);
    EXPECT_EQ(mostradas(), antes);
  });
  teclas({"confirmar"});
  correr_qwerty();
  EXPECT_STREQ(texto1, "");
  EXPECT_EQ(tk().shown.count("Tolvenar"), 0u);
}

TEST_F(TecladoTest, WindowIsAutoSizeWithItsCallbackAndNeverFullScreen) {
  tk().call([&] {
    ASSERT_EQ(tk().open.count(kJanela), 1u);
    const ScriptedToolkit::Window& w = tk().open[kJanela];
    EXPECT_EQ(w.flag, tk::kAutoSize);
    EXPECT_EQ(w.cb, &mouseEvent2);
    EXPECT_FALSE(w.fullscreen);
  });
  teclas({"A", "confirmar"});
  correr_qwerty();
  EXPECT_FALSE(tk().open[kJanela].fullscreen);
  EXPECT_EQ(tk().created[kJanela], 1);
  EXPECT_EQ(tk().destroyed[kJanela], 0);  // the caller closes it
  fechar_qwerty();
  EXPECT_EQ(tk().destroyed[kJanela], 1);
  for (int d : tk().delays) EXPECT_EQ(d, 8);
}

TEST_F(TecladoTest, QwertyHandlesOneClickAndLeavesTheFlag) {
  tk::create_window("Teclado Virtual", tk::kAutoSize);
  const cv::Point a = centro("A");
  mouse_x_t = a.x;
  mouse_y_t = a.y;
  flag_mouse_t = 1;
  qwerty();
  EXPECT_STREQ(texto1, "A");
  EXPECT_EQ(i, 1);
  EXPECT_EQ(mouse_x_t, 0);
  EXPECT_EQ(mouse_y_t, 0);
  EXPECT_EQ(flag_mouse_t, 1);
  EXPECT_TRUE(same_pixels(backup_qwerty, com_texto("A")));
  EXPECT_TRUE(same_pixels(tk().last(kJanela), com_texto("A")));

  // The cleared position hits nothing, but the picture is shown again.
  const std::size_t antes = mostradas();
  qwerty();
  EXPECT_STREQ(texto1, "A");
  EXPECT_EQ(mostradas(), antes + 1);
  EXPECT_TRUE(same_pixels(frame_teclado, cv::imread("img/qwerty.dll")));  // never drawn on
}

TEST_F(TecladoTest, WithoutAKeyboardPictureTheKeyboardStillWorks) {
  frame_teclado.release();
  teclas({"O", "K", "confirmar"});
  correr_qwerty();
  EXPECT_STREQ(texto1, "OK");
  ASSERT_FALSE(tk().shown[kJanela].empty());
  for (const cv::Mat& m : tk().shown[kJanela]) {
    EXPECT_EQ(m.cols, kLarguraQwerty);
    EXPECT_EQ(m.rows, kAlturaQwerty);
    EXPECT_EQ(m.type(), CV_8UC3);
  }
  EXPECT_TRUE(frame_teclado.empty());
}

}  // namespace
