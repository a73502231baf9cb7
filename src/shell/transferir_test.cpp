// The menu's TRANSFERIR driven through the scripted toolkit over a real
// register, a real journal and a plain file COM1 collecting the printer's
// bytes, with a clock only the test moves: the keypad's two questions, the
// checks of each number, the question before the change and its five
// seconds, what the transfer writes and prints, every refusal and every
// way out leaving everything as it was, the reprint and the reversal after.
#include "screens/transferir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "printer/porta.h"
#include "recibos/recibos.h"
#include "register/armazem.h"
#include "register/diario.h"
#include "register/registo.h"
#include "shell/menu.h"
#include "support/field_pixels.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/plain_screens.h"
#include "support/scripted_toolkit.h"
#include "support/sealed_journal.h"
#include "support/terminal_setup.h"
#include "transcript.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

const char* const T = kJanelaPrincipal;
const std::string kCab = std::string(kCabecalhoDiario) + "\r\n";
const std::string kDiario = kCab + "1;2026-12-15 18:30:00;CREDITO;;57;ANA;20.00;1.00;39.00;40.00\r\n";

std::string registo(const std::string& l57, const std::string& l90) {
  return "Estado#Cartao#Saldo#Nome#\r\n"
         "1#11#5.00#RUI#\r\n" +
         l57 + "\r\n" + "0#58#4.00#VELHO#\r\n" + l90 + "\r\n" + "1#99#999990.00#RICO#\r\n";
}
const std::string kAntes = registo("1#57#40.00#ANA#", "1#90#0#ANA SILVA#");
const std::string kDepois = registo("0#57#0.00#ANA#", "1#90#40.00#ANA SILVA#");
const std::string kLinha1 = "2;2026-12-16 09:00:00;TRANSFERENCIA;3;57;ANA;40.00;;40.00;0.00";
const std::string kLinha2 = "3;2026-12-16 09:00:00;TRANSFERENCIA;2;90;ANA SILVA;40.00;;0.00;40.00";

// The keypad with `s` in red in its message field, as a refusal shows it.
cv::Mat teclado_com_mensagem(const char* s) {
  cv::Mat m = plain_picture("teclado");
  escrever_no_campo(m, s, kTecladoMensagem, font, kVermelho, Corte::kNenhum);
  return m;
}

class Transferir : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    write_plain_pictures();
    write_file(kFicheiroRegisto, kAntes);
    write_file(kFicheiroDiario, kDiario);
    empty_file_printer();
    open_main_window();
  }
  void TearDown() override {
    files::use_calls(nullptr);
    reset_globals();
  }
  void premir(const Retangulo& r) { kit_.click(T, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2); }
  // A number typed on the keypad, then OK.
  void numero(const std::string& n) {
    for (const char c : n) premir(kTeclado[kTec0 + (c - '0')].r);
    premir(kTeclado[kTecOk].r);
  }
  // Runs the script, which starts on the menu with TRANSFERIR and ends
  // with the menu's exit button.
  void correr() {
    premir(kMenu[kMenuSair].r);
    salto = 0;
    escolha();
    EXPECT_EQ(kit_.steps_left(), 0u);
  }
  void nada_mudou(const std::string& nome) {
    EXPECT_EQ(read_file(kFicheiroRegisto), kAntes) << nome;
    EXPECT_EQ(read_file(kFicheiroDiario), kDiario) << nome;
    EXPECT_EQ(read_file("COM1"), "") << nome;
  }

  TempWorkdir dir_{false};
  FixedClock relogio_;
  ScriptedToolkit kit_;
};

// Old card, new card, the question, OK: both cards in the register, the
// two lines in the journal, each card's history showing its own, and the
// TRANSFERENCIA receipt as recibo_transferencia prints those lines.
TEST_F(Transferir, DuasPerguntasAConfirmacaoEOReciboDosDoisCartoes) {
  premir(kMenu[kMenuTransferir].r);
  kit_.idle(1).call([this] {
    cv::Mat esperado = plain_picture("teclado");
    escrever_no_campo(esperado, kMsgCartaoAntigo, kTecladoMensagem, font, kLaranja, Corte::kNenhum);
    EXPECT_TRUE(same_pixels(kit_.last(T), esperado)) << "\"Cartao antigo\" is not asked";
  });
  numero("57");
  kit_.idle(1).call([this] {
    cv::Mat esperado = plain_picture("teclado");
    escrever_no_campo(esperado, kMsgCartaoNovo, kTecladoMensagem, font, kLaranja, Corte::kNenhum);
    EXPECT_TRUE(same_pixels(kit_.last(T), esperado)) << "\"Cartao novo\" is not asked";
  });
  numero("90");
  kit_.idle(1).call([this] {
    cv::Mat esperado = plain_picture("teclado");
    escrever_no_campo(esperado, "Transferir 40.00 Euros de 57 para 90?", kTecladoPergunta, font_mini,
                      kVermelho, Corte::kNenhum);
    escrever_no_campo(esperado, "OK de novo para confirmar", kTecladoConfirmar, font_mini, kVermelho,
                      Corte::kNenhum);
    EXPECT_TRUE(same_pixels(kit_.last(T), esperado)) << "the question is not on show";
    EXPECT_EQ(read_file(kFicheiroRegisto), kAntes);
    EXPECT_EQ(read_file("COM1"), "");
    relogio_.advance_ms(4999);
  });
  premir(kTeclado[kTecOk].r);
  correr();
  EXPECT_EQ(read_file(kFicheiroRegisto), kDepois);
  EXPECT_EQ(read_file(kFicheiroDiario), sealed(kDiario, kLinha1 + "\r\n" + kLinha2 + "\r\n"));
  const std::string impresso = read_file("COM1");
  write_file("COM1", "");
  Movimento s, e;
  ASSERT_TRUE(ler_movimento(kLinha1, &s));
  ASSERT_TRUE(ler_movimento(kLinha2, &e));
  recibo_transferencia(s, e);
  EXPECT_EQ(impresso, read_file("COM1"));
  EXPECT_EQ(transcript::transcribe(impresso),
            "[centro 3x3] TRANSFERENCIA\n"
            "[centro 3x3]\n"
            "[centro 1x2] Cartao antigo n: 57\n"
            "[centro 1x2] Cliente: ANA\n"
            "[centro 1x2] Tinha: 40.00 Euros    Tem: 0.00 Euros\n"
            "[centro 1x2]\n"
            "[centro 1x2] Cartao novo n: 90\n"
            "[centro 1x2] Cliente: ANA SILVA\n"
            "[centro 1x2] Tinha: 0.00 Euros    Tem: 40.00 Euros\n"
            "[centro 1x2]\n"
            "[centro 1x1] 40.00 Euros transferidos do cartao 57 para o cartao 90.\n"
            "[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n--- corte ---\n");
  std::vector<Movimento> h;
  ASSERT_TRUE(armazem_em_uso().historico(57, 16, &h));
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(linha_diario(h[0]), kLinha1);
  ASSERT_TRUE(armazem_em_uso().historico(90, 16, &h));
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(linha_diario(h[0]), kLinha2);
}

// Each refusal at its step, in red for two seconds, then the same question
// again (left here with VOLTAR): nothing written, nothing printed.
TEST_F(Transferir, CadaRecusaDizPorqueEVoltaAMesmaPergunta) {
  const struct {
    const char* nome;
    std::string registo;
    std::string antigo, novo;  // novo "": refused at the old card
    const char* dito;
  } casos[] = {
      {"old card never registered", kAntes, "12", "", "Cartao antigo nao registado ou anulado"},
      {"old card annulled", kAntes, "58", "", "Cartao antigo nao registado ou anulado"},
      {"old card at 0.00", registo("1#57#0.00#ANA#", "1#90#0#ANA SILVA#"), "57", "",
       "Cartao antigo sem saldo"},
      {"the same card twice", kAntes, "57", "57", "Cartao novo igual ao antigo"},
      {"new card never registered", kAntes, "57", "12", "Cartao novo nao registado ou anulado"},
      {"new card annulled", kAntes, "57", "58", "Cartao novo nao registado ou anulado"},
      {"the sum past 999999.99", kAntes, "57", "99", "Saldo maximo excedido"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file(kFicheiroRegisto, c.registo);
    premir(kMenu[kMenuTransferir].r);
    numero(c.antigo);
    if (!c.novo.empty()) numero(c.novo);
    const char* dito = c.dito;
    const char* pergunta = c.novo.empty() ? kMsgCartaoAntigo : kMsgCartaoNovo;
    kit_.call([this, dito] {
      EXPECT_EQ(kit_.delays.back(), 2000);
      EXPECT_TRUE(same_pixels(kit_.last(T), teclado_com_mensagem(dito)))
          << "\"" << dito << "\" is not on show";
    });
    kit_.idle(1).call([this, pergunta] {
      cv::Mat esperado = plain_picture("teclado");
      escrever_no_campo(esperado, pergunta, kTecladoMensagem, font, kLaranja, Corte::kNenhum);
      EXPECT_TRUE(same_pixels(kit_.last(T), esperado)) << "not asked again";
    });
    premir(kTeclado[kTecVoltar].r);
    correr();
    EXPECT_EQ(read_file(kFicheiroRegisto), c.registo);
    EXPECT_EQ(read_file(kFicheiroDiario), kDiario);
    EXPECT_EQ(read_file("COM1"), "");
  }
}

// VOLTAR or SAIR at either question, another key at the question: the
// menu again, everything as it was. The question's five seconds over, the
// old card is asked again (an OK pressed late finds no number), and VOLTAR
// leaves.
TEST_F(Transferir, VoltarOutraTeclaOuOPrazoDeixamTudoComoEstava) {
  enum Passo { kAntigo, kNovo, kPergunta };
  const struct {
    const char* nome;
    Passo onde;
    const Retangulo* tecla;
    long long espera_ms;
  } casos[] = {
      {"VOLTAR at the old card", kAntigo, &kTeclado[kTecVoltar].r, 0},
      {"SAIR at the old card", kAntigo, &kTeclado[kTecSair].r, 0},
      {"VOLTAR at the new card", kNovo, &kTeclado[kTecVoltar].r, 0},
      {"VOLTAR at the question", kPergunta, &kTeclado[kTecVoltar].r, 0},
      {"a digit at the question", kPergunta, &kTeclado[kTec1].r, 0},
      {"clear at the question", kPergunta, &kTeclado[kTecLimpar].r, 0},
      {"OK after five seconds", kPergunta, &kTeclado[kTecOk].r, 5001},
      {"OK after a minute", kPergunta, &kTeclado[kTecOk].r, 60000},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    premir(kMenu[kMenuTransferir].r);
    premir(kTeclado[kTec5].r);
    if (c.onde != kAntigo) numero("7");
    if (c.onde == kPergunta) numero("90");
    const long long espera = c.espera_ms;
    kit_.call([this, espera] { relogio_.advance_ms(espera); });
    premir(*c.tecla);
    if (espera > 0) {
      kit_.idle(1).call([this] {
        cv::Mat esperado = plain_picture("teclado");
        escrever_no_campo(esperado, kMsgCartaoAntigo, kTecladoMensagem, font, kLaranja, Corte::kNenhum);
        EXPECT_TRUE(same_pixels(kit_.last(T), esperado)) << "the old card is not asked again";
      });
      premir(kTeclado[kTecVoltar].r);
    }
    kit_.idle(1).call(
        [this] { EXPECT_TRUE(same_pixels(kit_.last(T), plain_picture("modo"))) << "not the menu"; });
    correr();
    nada_mudou(c.nome);
  }
}

// After a transfer REIMPRIMIR prints its receipt again, headed "2a VIA"
// with the old card's line's number, and journals REIMPRESSAO of it;
// ESTORNAR refuses it.
TEST_F(Transferir, ReimprimirImprimeOutraVezEEstornarRecusa) {
  write_file(kFicheiroRegisto, kDepois);
  const std::string diario = kDiario + kLinha1 + "\r\n" + kLinha2 + "\r\n";
  write_file(kFicheiroDiario, diario);
  premir(kMenu[kMenuReimprimir].r);
  premir(kMenu[kMenuEstornar].r);
  kit_.call([this] {
    cv::Mat m = plain_picture("modo");
    escrever_no_campo(m, "Transferencias nao se estornam", kMenuMensagem, font, kVermelho, Corte::kNenhum);
    EXPECT_TRUE(same_pixels(kit_.last(T), m)) << "the reversal's refusal is not on show";
  });
  correr();
  const std::string impresso = read_file("COM1");
  write_file("COM1", "");
  Movimento s, e;
  ASSERT_TRUE(ler_movimento(kLinha1, &s));
  ASSERT_TRUE(ler_movimento(kLinha2, &e));
  recibo_segunda_via_transferencia(s, e);
  EXPECT_EQ(impresso, read_file("COM1"));
  EXPECT_NE(transcript::transcribe(impresso).find("[centro 1x1] Operacao n: 2  2026-12-16 09:00:00\n"),
            std::string::npos)
      << transcript::transcribe(impresso);
  EXPECT_EQ(read_file(kFicheiroDiario), sealed(diario, "4;2026-12-16 09:00:00;REIMPRESSAO;2;57;ANA;;;;\r\n"));
  EXPECT_EQ(read_file(kFicheiroRegisto), kDepois);
}

}  // namespace
