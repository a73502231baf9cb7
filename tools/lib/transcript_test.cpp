// The transcript of printer bytes: receipts made by the real commands, and
// a table of single decoding rules.
#include "transcript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "funcoes.h"
#include "printer/comandos.h"
#include "printer/escpos.h"
#include "printer/porta.h"
#include "support/fixture.h"

namespace {

using std::string;

// Runs the real printer commands against a plain file and reads back what they wrote. The commands
// work on globals, such as buffer and hPort, so these are reset before and after each test.
class TranscriptReceipt : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    // A plain file named like the port collects what the commands send.
    write_file("COM1", "");
    // The port's name and speed are globals and must be in place before set_com_pin(), which takes
    // no arguments.
    std::snprintf(nome_com, sizeof nome_com, "COM1");
    velocidade = 19200;
    set_com_pin();
  }
  void TearDown() override { reset_globals(); }

  void text(const char* t) {
    // send_text() takes its text from the global buffer. The "%s" keeps a percent sign in t from
    // being read as a format.
    std::snprintf(buffer, sizeof buffer, "%s", t);
    send_text();
  }
  string sent() {
    // The port is closed before the file is read, so that what was sent is in it. A test calls
    // this last, since nothing can be sent on the closed port.
    fechar_porta();
    hPort = serial::kInvalid;
    return read_file("COM1");
  }

  TempWorkdir dir_{false};
};

TEST_F(TranscriptReceipt, CreditReceipt) {
  justificar(1);
  altura(2, 1);
  // The second line feed gives a line of its own, shown as "[centro 3x3]" without text.
  text("Cartao n: 42\n\n");
  altura(1, 1);
  text("Cliente: ANA SILVA\n\n");
  text("Tinha: 10.00 Euros    Tem: 11.00 Euros\n");
  altura(0, 1);
  text("1.00 Euros adicionado ao seu cartao.\n");
  justificar(0);
  altura(0, 0);
  enter(6);
  cut_paper();
  // Printed after the cut to show that the next receipt starts left-aligned and at normal size.
  text("seguinte\n");
  EXPECT_EQ(transcript::transcribe(sent()),
            "[centro 3x3] Cartao n: 42\n"
            "[centro 3x3]\n"
            "[centro 1x2] Cliente: ANA SILVA\n"
            "[centro 1x2]\n"
            "[centro 1x2] Tinha: 10.00 Euros    Tem: 11.00 Euros\n"
            "[centro 1x1] 1.00 Euros adicionado ao seu cartao.\n"
            "[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n"
            "--- corte ---\n"
            "[esq 1x1] seguinte\n");
}

TEST_F(TranscriptReceipt, ListHeadingUnderlinedAheadOfItsText) {
  abrir_gaveta();
  justificar(1);
  altura(1, 1);
  // The heading waits in buffer while the underline command goes out, so it prints correctly only
  // if sublinhar() leaves buffer alone.
  std::snprintf(buffer, sizeof buffer, "Cartao <<>> Saldo <<>> Nome\n\n");
  sublinhar(1, 1);
  send_text();
  // These commands come at the start of a line, so they leave no marks in braces; their effect
  // shows in the brackets of the next line.
  sublinhar(2, 0);
  justificar(0);
  altura(0, 0);
  sublinhar(1, 0);
  text(" 42    10.00    ANA SILVA\n");
  sublinhar(1, 0);
  enter(1);
  text("Total de saldo:    10.00 euros\n");
  EXPECT_EQ(transcript::transcribe(sent()),
            "--- gaveta: pino 2, 80 ms / 96 ms ---\n"
            "[centro 1x2 sub1] Cartao <<>> Saldo <<>> Nome\n"
            "[centro 1x2 sub1]\n"
            "[esq 1x1]  42    10.00    ANA SILVA\n"
            "[esq 1x1]\n"
            "[esq 1x1] Total de saldo:    10.00 euros\n");
}

struct Rule {
  const char* name;
  string bytes;
  const char* expected;
};

// Without this, GoogleTest would dump the raw bytes of the struct when a case fails.
void PrintTo(const Rule& r, std::ostream* os) { *os << r.name; }

const string ESC = "\x1B", GS = "\x1D";
// Makes a string of one byte from its value. Zero needs this, since a literal would end at it.
string B(int c) { return string(1, static_cast<char>(c)); }

class TranscriptRules : public ::testing::TestWithParam<Rule> {};

TEST_P(TranscriptRules, Transcript) {
  EXPECT_EQ(transcript::transcribe(GetParam().bytes), GetParam().expected);
}

// Each case's name becomes part of a test name, so names must be unique and made of letters,
// digits and underscores. Several cases pin down the limits: 0x88 has a nibble of 8, one past the
// largest accepted, and a drawer command of four bytes lacks its fifth and is shown whole as hex.
INSTANTIATE_TEST_SUITE_P(
    TranscriptTable, TranscriptRules,
    ::testing::Values(
        Rule{"nada", "", ""}, Rule{"so_lf", "\n", "[esq 1x1]\n"},
        Rule{"texto_sem_lf", "abc", "[esq 1x1] abc <sem LF>\n"},
        Rule{"campainha", "a\x07z\n", "[esq 1x1] a<0x07>z\n"},
        Rule{"cr_de_terminal_cozinhado", "ab\r\n", "[esq 1x1] ab<0x0D>\n"},
        Rule{"bytes_altos", "\x80\xFF\n", "[esq 1x1] <0x80><0xFF>\n"},
        Rule{"nul_solto", B(0) + "\n", "[esq 1x1] <0x00>\n"},
        Rule{"direita_em_digito", ESC + "a2x\n", "[dir 1x1] x\n"},
        Rule{"direita_em_binario", ESC + "a" + B(2) + "x\n", "[dir 1x1] x\n"},
        Rule{"tamanho_linha_vazia", GS + "!" + B(0x22) + "\n", "[esq 3x3]\n"},
        Rule{"tamanho_a_meio", "ab" + GS + "!" + B(0x11) + "cd\n" + "e\n",
             "[esq 1x1] ab{2x2}cd\n[esq 2x2] e\n"},
        Rule{"centro_a_meio", "ab" + ESC + "a1cd\n", "[esq 1x1] ab{centro}cd\n"},
        Rule{"sublinhado_a_meio", "ab" + ESC + "-2cd" + ESC + "-0\n", "[esq 1x1] ab{sub2}cd{sub0}\n"},
        Rule{"sublinhado_invalido", ESC + "-" + B(5) + "x\n", "[esq 1x1] <0x1B><0x2D><0x05>x\n"},
        Rule{"tamanho_invalido", GS + "!" + B(0x88) + "\n", "[esq 1x1] <0x1D><0x21><0x88>\n"},
        Rule{"esc_desconhecido", ESC + "@x\n", "[esq 1x1] <0x1B>@x\n"},
        Rule{"gs_desconhecido", GS + "Vx\n", "[esq 1x1] <0x1D>Vx\n"},
        Rule{"comando_cortado_no_fim", "\n" + ESC + "-", "[esq 1x1]\n[esq 1x1] <0x1B><0x2D> <sem LF>\n"},
        Rule{"esc_no_fim", ESC, "[esq 1x1] <0x1B> <sem LF>\n"},
        Rule{"gaveta_pino_5", ESC + "p" + B(1) + B(25) + B(250), "--- gaveta: pino 5, 50 ms / 500 ms ---\n"},
        Rule{"gaveta_cortada", ESC + "p" + B(0) + B(0x28), "[esq 1x1] <0x1B><0x70><0x00><0x28> <sem LF>\n"},
        Rule{"gaveta_a_meio", "ab" + escpos::bytes_gaveta() + "cd\n",
             "[esq 1x1] ab <sem LF>\n--- gaveta: pino 2, 80 ms / 96 ms ---\n[esq 1x1] cd\n"},
        Rule{"corte_sem_lf", "ab" + ESC + "i", "[esq 1x1] ab <sem LF>\n--- corte ---\n"},
        Rule{"estilo_no_primeiro_byte", ESC + "-1" + GS + "!" + B(0x01) + ESC + "a1Nome\n",
             "[centro 1x2 sub1] Nome\n"}),
    [](const ::testing::TestParamInfo<Rule>& i) { return string(i.param.name); });

TEST(TranscriptPieces, MidLineChangeSplitsThePiecesWithTheirStyles) {
  const auto ev = transcript::decode("ab" + GS + "!" + B(0x22) + "cd" + B(7) + "\n");
  // A fatal check, since the code below indexes the list; the same holds for the count of pieces.
  ASSERT_EQ(ev.size(), 1u);
  const auto& p = ev[0].pieces;
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].type, transcript::Piece::kText);
  EXPECT_EQ(p[0].text, "ab");
  EXPECT_EQ(p[0].style.width, 1);
  // The mark is a piece of its own, so a reader of the pieces must skip it when looking for
  // printed text.
  EXPECT_EQ(p[1].type, transcript::Piece::kMark);
  EXPECT_EQ(p[2].type, transcript::Piece::kText);
  EXPECT_EQ(p[2].text, "cd");
  // 0x22 has 2 in both nibbles, and each factor is the nibble plus one, hence 3.
  EXPECT_EQ(p[2].style.width, 3);
  EXPECT_EQ(p[2].style.height, 3);
  // The bell byte has the same style as "cd" but another type, so it is not merged with it.
  EXPECT_EQ(p[3].type, transcript::Piece::kUnknown);
  EXPECT_EQ(p[3].text, "<0x07>");
  EXPECT_TRUE(ev[0].fed);
  // The line keeps the style of its first byte, even though the size changed later in it.
  EXPECT_EQ(ev[0].style.width, 1);
}

}  // namespace
