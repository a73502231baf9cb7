// The printer's real-time status as pure functions: the question's bytes,
// which bytes are answers, and what the three answers say.
#include "printer/estado.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The order of the questions matters: decifrar_estado takes the answers in the same order,
// printer, offline cause, paper.
TEST(Estado, PerguntaEDleEot1Depois2Depois4) {
  EXPECT_EQ(escpos::bytes_pedir_estado(), std::string("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9));
}

// The mask 0x93 keeps bits 0, 1, 4 and 7, which must read 0x12. So 0x7E passes (0x7E & 0x93 =
// 0x12), 0x13 fails on bit 0, 0x92 on bit 7 and 0x10 for lack of bit 1.
TEST(Estado, SoBytesComOsBits1E4LigadosE0E7DesligadosSaoRespostas) {
  const struct {
    unsigned char b;
    bool resposta;
  } casos[] = {
      {0x12, true},  {0x1A, true},  {0x32, true},  {0x7E, true},  {0x16, true},  {0x1E, true},
      {0x52, true},  {0x11, false},  // XON
      {0x13, false},                 // XOFF
      {0x00, false}, {0x10, false}, {0x02, false}, {0x92, false}, {0xFF, false}, {0x0A, false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(escpos::byte_de_estado(c.b), c.resposta) << std::hex << int(c.b);
  }
}

// The three bytes answer DLE EOT 1, 2 and 4. 0x12 is an answer with no condition set, and other
// values add bits to it: 0x1A is 0x12 plus 0x08. A null mensagem means the status has nothing to
// say.
struct CasoEstado {
  const char* nome;
  unsigned char impressora, offline, papel;
  Estado estado;
  const char* mensagem;
  bool impede;
};

// Rows with several conditions fix the order of the checks: offline byte 0x36 holds both cover
// (0x04) and paper end (0x20), and the cover wins. In the button feed row both bytes are 0x1A: the
// printer is offline, but bit 0x08 of the second explains it, so the result is kPronta.
TEST(Estado, AsTresRespostasDizemOQueFazer) {
  const CasoEstado casos[] = {
      {"pronta", 0x12, 0x12, 0x12, Estado::kPronta, nullptr, false},
      {"sem papel", 0x1A, 0x32, 0x7E, Estado::kSemPapel, "Impressora sem papel", true},
      {"sem papel so pelo sensor", 0x1A, 0x12, 0x72, Estado::kSemPapel, "Impressora sem papel", true},
      {"parou no fim do papel", 0x1A, 0x32, 0x12, Estado::kSemPapel, "Impressora sem papel", true},
      {"tampa aberta", 0x1A, 0x16, 0x12, Estado::kTampaAberta, "Tampa da impressora aberta", true},
      {"tampa aberta e sem papel", 0x1A, 0x36, 0x7E, Estado::kTampaAberta, "Tampa da impressora aberta",
       true},
      {"quase no fim", 0x12, 0x12, 0x1E, Estado::kPapelQuaseNoFim, "Papel quase no fim", false},
      {"quase no fim, so um bit", 0x12, 0x12, 0x16, Estado::kPapelQuaseNoFim, "Papel quase no fim", false},
      {"erro", 0x1A, 0x52, 0x12, Estado::kErro, "Erro na impressora", true},
      {"erro e quase no fim", 0x1A, 0x52, 0x1E, Estado::kErro, "Erro na impressora", true},
      {"offline sem causa", 0x1A, 0x12, 0x12, Estado::kErro, "Erro na impressora", true},
      {"espera recuperacao", 0x32, 0x12, 0x12, Estado::kErro, "Erro na impressora", true},
      {"papel a avancar pelo botao", 0x1A, 0x1A, 0x12, Estado::kPronta, nullptr, false},
      {"gaveta aberta e botao premido", 0x56, 0x12, 0x12, Estado::kPronta, nullptr, false},
  };
  for (const CasoEstado& c : casos) {
    SCOPED_TRACE(c.nome);
    const Estado e = decifrar_estado(c.impressora, c.offline, c.papel);
    EXPECT_EQ(e, c.estado);
    EXPECT_EQ(impede_impressao(e), c.impede);
    if (c.mensagem == nullptr) {
      EXPECT_EQ(mensagem_estado(e), nullptr);
    } else {
      ASSERT_NE(mensagem_estado(e), nullptr);
      EXPECT_STREQ(mensagem_estado(e), c.mensagem);
    }
  }
}

// decifrar_estado returns neither of these two values, so the table above cannot reach them and
// they are checked directly.
TEST(Estado, SemRespostaImprimeComoSempreECaladaNao) {
  EXPECT_FALSE(impede_impressao(Estado::kSemResposta));
  EXPECT_EQ(mensagem_estado(Estado::kSemResposta), nullptr);
  EXPECT_TRUE(impede_impressao(Estado::kCalada));
  EXPECT_STREQ(mensagem_estado(Estado::kCalada), "Impressora nao responde");
}

}  // namespace
