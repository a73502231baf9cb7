// The name search, run through the scripted toolkit: which records it
// lists, where each line stands (compared pixel for pixel with a picture
// drawn independently from the result layout), the window's life and the
// register left as it was.
#include "screens/resultado_procura.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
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

namespace {

const std::string kJanela = "Resultado da procura";
const cv::Scalar kPretoBgr(0, 0, 0);
const cv::Scalar kVermelhoBgr(0, 0, 255);
const cv::Scalar kVermelhoClaroBgr(75, 75, 255);

// A register line as the system writes it.
std::string registo(int estado, int cartao, const std::string& saldo, const std::string& nome) {
  return std::to_string(estado) + "#" + std::to_string(cartao) + "#" + saldo + "#" + nome + "#\r\n";
}

class ProcuraTest : public ::testing::Test {
 protected:
  ProcuraTest() : dir_(false) {
    reset_globals();
    std::filesystem::create_directory("img");
    // A noisy background, so a line in the wrong place or a leftover shows.
    fundo_ = cv::Mat(480, 640, CV_8UC3);
    cv::RNG rng(777);
    rng.fill(fundo_, cv::RNG::UNIFORM, 0, 256);
    std::vector<uchar> png;
    cv::imencode(".png", fundo_, png);
    write_file("img/search.dll", std::string(png.begin(), png.end()));
    // The search sets its own fonts, whatever they held.
    font_mini = Fonte{3.0, 5};
    font_mini2 = Fonte{2.0, 4};
  }
  ~ProcuraTest() override { reset_globals(); }

  // The result picture for the search text `procurado` whose matches, in
  // register order, are `linhas` ("NAME >> CARD"), laid out by the table:
  // 1st-14th at x 10, 15th-26th at x 250, y 144 + 20 per earlier match in the
  // column; the column line from 15 matches; both warnings drawn again for
  // every match from the 27th. No match at all: "Nenhum cliente encontrado"
  // in the first line's place, in the search text's font, in black.
  cv::Mat esperado(const std::string& procurado, const std::vector<std::string>& linhas) const {
    cv::Mat m = fundo_.clone();
    const Fonte mini{0.7, 0}, mini2{0.5, 0};
    escrever(m, procurado.c_str(), 208, 114, mini, kVermelhoClaroBgr);
    if (linhas.empty()) escrever(m, "Nenhum cliente encontrado", 10, 144, mini, kPretoBgr);
    for (std::size_t k = 0; k < linhas.size(); ++k) {
      const int n = static_cast<int>(k);
      if (n == 14) linha(m, cv::Point(240, 140), cv::Point(240, 400), kPretoBgr);
      if (n < 14) {
        escrever(m, linhas[k].c_str(), 10, 144 + 20 * n, mini2, kPretoBgr);
      } else if (n < 26) {
        escrever(m, linhas[k].c_str(), 250, 144 + 20 * (n - 14), mini2, kPretoBgr);
      } else {
        escrever(m, "Reformular Pesquisa:", 250, 384, mini2, kVermelhoBgr);
        escrever(m, "Muitos resultados Obtidos", 250, 404, mini2, kVermelhoBgr);
      }
    }
    return m;
  }

  // Runs a search closed at once by a click on the close button; returns the
  // picture it showed.
  cv::Mat procurar(const char* procurado) {
    ScriptedToolkit t;
    t.click(kJanela, 540, 340);
    checkForName(procurado);
    EXPECT_EQ(t.shown[kJanela].size(), 1u);
    EXPECT_EQ(t.open.count(kJanela), 0u);
    return t.last(kJanela).clone();
  }

  TempWorkdir dir_;
  cv::Mat fundo_;
};

// n matching customers, with non-matching and annulled records among them.
std::string registo_com(int n, std::vector<std::string>* linhas) {
  std::string r = "NUMERO#CARTAO#SALDO#NOME#\r\n";
  for (int k = 1; k <= n; ++k) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "CLIENTE %02d", k);
    r += registo(1, 1000 + k, "12.50", nome);
    linhas->push_back(std::string(nome) + " >> " + std::to_string(1000 + k));
    if (k % 4 == 0) r += registo(1, 50 + k, "1.00", "OUTRO");
    if (k % 5 == 0) r += registo(0, 70 + k, "3.00", "CLIENTE ANULADO");
  }
  return r;
}

bool coluna_separadora_preta(const cv::Mat& m) {
  for (int y = 140; y <= 400; ++y) {
    if (m.at<cv::Vec3b>(y, 240) != cv::Vec3b(0, 0, 0)) return false;
  }
  return true;
}

TEST_F(ProcuraTest, LayoutByNumberOfMatches) {
  for (int n : {0, 1, 14, 15, 26, 27, 30}) {
    SCOPED_TRACE(std::to_string(n) + " matches");
    std::vector<std::string> linhas;
    write_file("data_cliente.dat", registo_com(n, &linhas));
    const cv::Mat visto = procurar("CLIENTE");
    EXPECT_TRUE(same_pixels(visto, esperado("CLIENTE", linhas)));
    EXPECT_EQ(coluna_separadora_preta(visto), n >= 15);
  }
}

TEST_F(ProcuraTest, ComparisonTellsLayoutsApart) {
  // Guards the pixel comparisons above against being vacuous.
  std::vector<std::string> l27, l30;
  registo_com(27, &l27);
  registo_com(30, &l30);
  EXPECT_FALSE(same_pixels(esperado("CLIENTE", l27), esperado("CLIENTE", l30)));  // warnings drawn again
  EXPECT_FALSE(same_pixels(esperado("CLIENTE", {}), fundo_));
  EXPECT_FALSE(same_pixels(esperado("CLIENTE", {"A >> 1"}), esperado("CLIENTE", {"A >> 2"})));
}

TEST_F(ProcuraTest, WhichRecordsMatch) {
  struct Caso {
    const char* nome;
    const char* procurado;
    std::string registo;
    std::vector<std::string> linhas;
  };
  const std::vector<Caso> casos = {
      {"middle of a name",
       "RIA",
       registo(1, 1, "0", "MARIA") + registo(1, 2, "0", "RIACHO") + registo(1, 3, "0", "ARI") +
           registo(1, 4, "0", "ZACARIAS"),
       {"MARIA >> 1", "RIACHO >> 2", "ZACARIAS >> 4"}},
      // The search ignores capitals (and accents): "ANA" and "ana" find
      // every way of writing it.
      {"capitals and small letters alike",
       "ANA",
       registo(1, 1, "0", "ANA") + registo(1, 2, "0", "Ana") + registo(1, 3, "0", "ana") +
           registo(1, 4, "0", "MARIANA") + registo(1, 5, "0", "RUI"),
       {"ANA >> 1", "Ana >> 2", "ana >> 3", "MARIANA >> 4"}},
      {"small letters find capitals",
       "ana",
       registo(1, 1, "0", "ANA") + registo(1, 3, "0", "ana") + registo(1, 4, "0", "Mariana") +
           registo(1, 5, "0", "ANTONIO"),
       {"ANA >> 1", "ana >> 3", "Mariana >> 4"}},
      {"accents aside, either encoding",
       "joao",
       registo(1, 1, "0", "JO\xC3\x83O") + registo(1, 2, "0", "JO\xC3O") + registo(1, 3, "0", "JOSE"),
       {"JO\xC3\x83O >> 1", "JO\xC3O >> 2"}},
      {"annulled records and other lines never listed",
       "ANA",
       "CARTAO ANA\r\n" + registo(0, 5, "1.00", "ANA") + "\r\n" + registo(1, 6, "0", "ANA") +
           registo(0, 7, "2.00", "ANA SILVA") + " 1#8#0#ANA#\r\n",
       {"ANA >> 6"}},
      {"same name twice, in register order",
       "ANA",
       registo(1, 9, "4.00", "ANA") + registo(1, 5, "0", "RUI") + registo(1, 5, "0", "ANA"),
       {"ANA >> 9", "ANA >> 5"}},
      {"no trimming of the search text",
       "ANA ",
       registo(1, 1, "0", "ANA") + registo(1, 2, "0", "ANA SILVA") + registo(1, 3, "0", " ANA"),
       {"ANA SILVA >> 2"}},
      {"card value as its integer",
       "A",
       "1#0057#0#ANA#\r\n1# 42#0#ABEL#\r\n1#abc#0#ALDA#\r\n1#7#0##\r\n",
       {"ANA >> 57", "ABEL >> 42", "ALDA >> 0"}},
      {"no match", "XYZ", registo(1, 1, "0", "ANA") + registo(1, 2, "0", "XY Z"), {}},
      {"empty register", "ANA", "", {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file("data_cliente.dat", c.registo);
    EXPECT_TRUE(same_pixels(procurar(c.procurado), esperado(c.procurado, c.linhas)));
  }
}

TEST_F(ProcuraTest, EmptyTextListsEveryActiveRecordUpTo26) {
  // The record with an empty name is matched too; annulled records are not.
  std::string r = registo(1, 7, "0", "");
  std::vector<std::string> linhas = {" >> 7"};
  for (int k = 1; k <= 30; ++k) {
    const std::string nome = "P" + std::to_string(k);
    r += registo(1, 100 + k, "1.00", nome);
    linhas.push_back(nome + " >> " + std::to_string(100 + k));
    if (k % 3 == 0) r += registo(0, 200 + k, "2.00", "ANULADO");
  }
  write_file("data_cliente.dat", r);
  // 31 matches: 26 listed, the warnings drawn once for each of the other 5.
  EXPECT_TRUE(same_pixels(procurar(""), esperado("", linhas)));
  EXPECT_TRUE(same_pixels(procurar(nullptr), esperado("", linhas)));
}

TEST_F(ProcuraTest, MatchesAfterTheListIsFullStillCount) {
  // 26 matches fill the list; a 27th far down the register, after hundreds of
  // other lines, brings the warnings.
  std::vector<std::string> linhas;
  std::string r = registo_com(26, &linhas);
  for (int k = 0; k < 500; ++k) r += registo(1, 5000 + k, "1.00", "OUTRO");
  r += registo(1, 9999, "0", "CLIENTE ULTIMO");
  write_file("data_cliente.dat", r);
  const cv::Mat visto = procurar("CLIENTE");
  EXPECT_FALSE(same_pixels(visto, esperado("CLIENTE", linhas)));
  linhas.push_back("CLIENTE ULTIMO >> 9999");
  EXPECT_TRUE(same_pixels(visto, esperado("CLIENTE", linhas)));
}

TEST_F(ProcuraTest, LongLinesAndLineEndsDoNotDisturbTheList) {
  const std::string longo(300, 'Z');
  std::string r;
  r += "1#11#0#" + longo + "ANA#\r\n";  // an active record of 310 characters
  // An annulled line that a 199-character reader would split so that its
  // second piece looked like an active record of ANA.
  std::string anulada = "0#12#0#";
  anulada += std::string(199 - anulada.size(), 'X');
  anulada += "1#77#0#ANA#\r\n";
  r += anulada;
  r += "1#13#0#ANA LF#\n";                 // LF alone
  r += "0#14#0#" + longo + "\n";           // long line, no separators
  r += "1#15#0#ANA RUI#garbage#more\r\n";  // text after the fourth "#"
  r += "1#16#0#ANA FIM#";                  // the last line has no line end
  write_file("data_cliente.dat", r);

  const cv::Mat visto = procurar("ANA");
  EXPECT_TRUE(same_pixels(
      visto, esperado("ANA", {longo + "ANA >> 11", "ANA LF >> 13", "ANA RUI >> 15", "ANA FIM >> 16"})));
  EXPECT_EQ(read_file("data_cliente.dat"), r);
  EXPECT_EQ(cliente, nullptr);
}

TEST_F(ProcuraTest, WindowLifeAndCloseButton) {
  const std::string r = registo(1, 3, "9.99", "ANA") + registo(1, 4, "0", "BRUNO");
  write_file("data_cliente.dat", r);
  numero_cartao = 123;
  std::strcpy(cartao, "45");
  std::strcpy(texto1, "ANA");
  flagMouseSearch = 0;

  ScriptedToolkit t;
  t.call([&] {
    ASSERT_EQ(t.open.count(kJanela), 1u);
    EXPECT_EQ(t.open[kJanela].flag, tk::kNormal);
    EXPECT_TRUE(t.open[kJanela].fullscreen);
    EXPECT_EQ(t.open[kJanela].cb, &mouseEvent3);
    EXPECT_EQ(cliente, nullptr);  // the register is closed while the result waits
    EXPECT_EQ(mouseXSearch, 0);
    EXPECT_EQ(mouseYSearch, 0);
  });
  t.click(kJanela, 20, 140);      // on the listed name
  t.click(kJanela, 493, 340);     // left edge of the close button
  t.click(kJanela, 540, 315);     // top edge
  t.click(kJanela, 587, 340);     // right of it
  t.click(kJanela, 540, 371);     // below it
  t.event(kJanela, 2, 540, 340);  // right button: not a click
  t.idle(3).call([&] {
    EXPECT_EQ(t.open.count(kJanela), 1u);
    EXPECT_EQ(mouseXSearch, 540);
    EXPECT_EQ(mouseYSearch, 371);
  });
  t.click(kJanela, 586, 370);  // right bottom corner: closes
  checkForName(texto1);

  EXPECT_EQ(t.open.count(kJanela), 0u);
  EXPECT_EQ(t.created[kJanela], 1);
  EXPECT_EQ(t.destroyed[kJanela], 1);
  EXPECT_EQ(t.delays.size(), 12u);
  for (int d : t.delays) EXPECT_EQ(d, 8);
  // The unchanged picture was shown once.
  ASSERT_EQ(t.shown[kJanela].size(), 1u);
  EXPECT_TRUE(same_pixels(t.last(kJanela), esperado("ANA", {"ANA >> 3"})));
  // The last click stays stored; nothing else changed.
  EXPECT_EQ(mouseXSearch, 586);
  EXPECT_EQ(mouseYSearch, 370);
  EXPECT_EQ(numero_cartao, 123);
  EXPECT_STREQ(cartao, "45");
  EXPECT_STREQ(texto1, "ANA");
  EXPECT_EQ(cliente, nullptr);
  EXPECT_EQ(read_file("data_cliente.dat"), r);
  EXPECT_EQ(font_mini.escala, 0.7);
  EXPECT_EQ(font_mini.espessura, 0);
  EXPECT_EQ(font_mini2.escala, 0.5);
  EXPECT_EQ(font_mini2.espessura, 0);
}

TEST_F(ProcuraTest, EverySearchStartsFromAFreshPicture) {
  write_file("data_cliente.dat", registo(1, 3, "0", "ANA") + registo(1, 4, "0", "RUI"));
  EXPECT_TRUE(same_pixels(procurar("ANA"), esperado("ANA", {"ANA >> 3"})));
  EXPECT_TRUE(same_pixels(procurar("RUI"), esperado("RUI", {"RUI >> 4"})));
  EXPECT_TRUE(same_pixels(procurar("ZE"), esperado("ZE", {})));
}

TEST_F(ProcuraTest, WithoutItsPictureTheWindowStillClosesAtItsButton) {
  std::filesystem::remove("img/search.dll");
  write_file("data_cliente.dat", registo(1, 3, "0", "ANA"));
  ScriptedToolkit t;
  t.click(kJanela, 300, 200).click(kJanela, 540, 340);
  checkForName("ANA");
  EXPECT_EQ(t.delays.size(), 2u);
  ASSERT_EQ(t.shown[kJanela].size(), 1u);
  EXPECT_EQ(t.last(kJanela).cols, 640);
  EXPECT_EQ(t.last(kJanela).rows, 480);
  EXPECT_EQ(t.open.count(kJanela), 0u);
}

using ProcuraDeathTest = ProcuraTest;

TEST_F(ProcuraDeathTest, MissingRegisterIsTheRegisterErrorStop) {
  ASSERT_FALSE(file_exists("data_cliente.dat"));
  EXPECT_EXIT(
      {
        // Enter comes from an empty input; the console message goes where
        // the death test can read it.
        if (!std::freopen("/dev/null", "r", stdin)) std::_Exit(3);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ScriptedToolkit t;
        t.click(kJanela, 540, 340);
        checkForName("ANA");
      },
      ::testing::ExitedWithCode(1), "Erro ao abrir ficheiro de configuracao de clientes");
}

}  // namespace
