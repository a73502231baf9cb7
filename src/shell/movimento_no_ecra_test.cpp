// A journal line as the screens show it, driven through the scripted
// toolkit over a real register and a real journal, with a clock that only
// the test moves: the reversal's question on the menu, and the card's
// history window over the amount screen, its columns and what it lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "funcoes.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "register/diario.h"
#include "register/registo.h"
#include "screens/historico.h"
#include "screens/menu_operacoes.h"
#include "screens/verificacao.h"
#include "support/field_pixels.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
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

// ---- The reversal's question ----

// What the reversal's question says: the amount that will move, which way,
// the card and its customer; a name too long for the line is cut, never
// the amount or the card.
TEST(PerguntaEstorno, TheAmountThatMovesTheCardAndTheName) {
  iniciar_fonte(&font_mini, 0.7, 0);
  Movimento credito;
  credito.op = Operacao::kCredito;
  credito.cartao = 2002;
  credito.nome = "ANA";
  credito.montante = 50000;
  credito.creditado = 2500;
  credito.antes = 1000;
  credito.depois = 3500;
  Movimento pagamento = credito;
  pagamento.op = Operacao::kPagamento;
  pagamento.montante = 2500;
  pagamento.creditado.reset();
  pagamento.antes = 621;
  pagamento.depois = 0;
  Movimento acentos = credito;
  acentos.nome = "JO\xC3O";  // Windows-1252, as an older register holds it
  Movimento comprido = credito;
  comprido.nome = std::string(169, 'M');
  const struct {
    const char* nome;
    const Movimento& m;
    std::string pergunta;
  } casos[] = {
      {"credit: its share comes off", credito, "Retirar 25.00 Euros do cartao 2002 (ANA)?"},
      {"payment larger than the balance: what it took goes back", pagamento,
       "Devolver 6.21 Euros ao cartao 2002 (ANA)?"},
      {"name in Windows-1252", acentos, "Retirar 25.00 Euros do cartao 2002 (JO\xC3\x83O)?"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(pergunta_estorno(c.m), c.pergunta);
  }
  const std::string p = pergunta_estorno(comprido);
  const std::string inicio = "Retirar 25.00 Euros do cartao 2002 (MMMM";
  EXPECT_EQ(p.substr(0, inicio.size()), inicio);
  EXPECT_EQ(p.substr(p.size() - 5), "...)?");
  EXPECT_TRUE(cabe(p, escala_minima(font_mini), font_mini.espessura, kMenuPergunta.x, kMenuPergunta.y,
                   kMenuPergunta.area));
  // One M more would not fit.
  std::string mais = p;
  mais.insert(p.size() - 5, "M");
  EXPECT_FALSE(cabe(mais, escala_minima(font_mini), font_mini.espessura, kMenuPergunta.x, kMenuPergunta.y,
                    kMenuPergunta.area));
}

// ---- The card's history ----

// The amount screen over the project's own pictures, its printer on the
// plain file COM1.
class HistoricoCartao : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    open_main_window();
    empty_file_printer();
    set_credit_percent(5);
  }
  void TearDown() override {
    files::use_calls(nullptr);
    reset_globals();
  }
  void centro(const char* janela, const Retangulo& r) {
    kit_.click(janela, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2);
  }
  void valor(BotaoValor b) { press_amount_key(kit_, b); }

  TempWorkdir dir_{true};
  FixedClock relogio_;
  ScriptedToolkit kit_;
};

// One journal line and, for the card's lines, the columns the window shows:
// the amount (a credit's purchase, a payment's amount typed), the balance's
// movement, signed, and the balance after, "" when absent.
struct LinhaDoDiario {
  const char* quando;
  const char* op;
  const char* resto;  // refere;cartao;nome;montante;creditado;antes;depois
  bool do_cartao;     // one of card 57's
  const char* montante;
  const char* valor;
  const char* saldo;
};

// Card 57 has 17 lines among those of cards 11, 570 and 157 (whose numbers
// share its digits) and of no card.
const LinhaDoDiario kLinhas[] = {
    {"2026-12-01 09:00:00", "REGISTO", ";57;ANA;;;;0.00", true, "", "", "0.00"},
    {"2026-12-01 09:01:00", "CREDITO", ";57;ANA;100.00;5.00;0.00;5.00", true, "100.00", "+5.00", "5.00"},
    {"2026-12-01 09:02:00", "GAVETA", ";;;;;;", false, "", "", ""},
    {"2026-12-02 10:00:00", "CREDITO", ";570;OUTRO;20.00;1.00;0.00;1.00", false, "", "", ""},
    {"2026-12-02 10:05:00", "PAGAMENTO", ";57;ANA;2.00;;5.00;3.00", true, "2.00", "-2.00", "3.00"},
    {"2026-12-02 10:06:00", "REIMPRESSAO", "5;57;ANA;;;;", true, "", "", ""},
    {"2026-12-03 11:00:00", "ESTORNO", "5;57;ANA;;;3.00;5.00", true, "", "+2.00", "5.00"},
    {"2026-12-03 11:30:00", "CREDITO", ";11;RUI;4.00;0.20;5.00;5.20", false, "", "", ""},
    {"2026-12-04 09:00:00", "CREDITO", ";57;ANA;10.00;0.50;5.00;5.50", true, "10.00", "+0.50", "5.50"},
    {"2026-12-04 09:10:00", "CREDITO", ";57;ANA;10.00;0.50;5.50;6.00", true, "10.00", "+0.50", "6.00"},
    // A payment larger than the balance: 25.00 typed, 6.00 taken.
    {"2026-12-05 12:00:00", "PAGAMENTO", ";57;ANA;25.00;;6.00;0.00", true, "25.00", "-6.00", "0.00"},
    {"2026-12-05 12:30:00", "CREDITO", ";57;ANA;12.50;0.63;0.00;0.63", true, "12.50", "+0.63", "0.63"},
    {"2026-12-05 12:31:00", "ESTORNO", "12;57;ANA;;;0.63;0.00", true, "", "-0.63", "0.00"},
    {"2026-12-06 15:00:00", "CREDITO", ";57;ANA;200.00;10.00;0.00;10.00", true, "200.00", "+10.00", "10.00"},
    {"2026-12-06 20:00:00", "FECHO", ";;;;;;", false, "", "", ""},
    {"2026-12-07 09:00:00", "PAGAMENTO", ";57;ANA;1.00;;10.00;9.00", true, "1.00", "-1.00", "9.00"},
    {"2026-12-07 09:30:00", "CREDITO", ";57;ANA;1.00;0.05;9.00;9.05", true, "1.00", "+0.05", "9.05"},
    {"2026-12-07 10:00:00", "GAVETA", ";;;;;;", false, "", "", ""},
    {"2026-12-08 11:00:00", "PAGAMENTO", ";57;ANA;0.05;;9.05;9.00", true, "0.05", "-0.05", "9.00"},
    {"2026-12-08 11:05:00", "CREDITO", ";57;ANA;20.00;1.00;9.00;10.00", true, "20.00", "+1.00", "10.00"},
    {"2026-12-08 11:06:00", "REIMPRESSAO", "20;57;ANA;;;;", true, "", "", ""},
    {"2026-12-09 08:00:00", "CREDITO", ";570;OUTRO;10.00;0.50;1.00;1.50", false, "", "", ""},
    {"2026-12-09 08:30:00", "PAGAMENTO", ";57;ANA;0.00;;10.00;10.00", true, "0.00", "0.00", "10.00"},
    {"2026-12-09 09:00:00", "ANULACAO", ";157;ZE;;;1.00;1.00", false, "", "", ""},
};

std::string diario_do_historico() {
  std::string d = kCab;
  long n = 0;
  for (const LinhaDoDiario& l : kLinhas)
    d += std::to_string(++n) + ";" + l.quando + ";" + l.op + ";" + l.resto + "\r\n";
  return d;
}

// The window as it should look, drawn here from the layout of its columns:
// the card's number and name on top, then its newest kHistoricoLinhas
// lines, newest first, one every `passo` pixels; date and operation from
// their columns' left ends, amount, movement and balance right-aligned on
// theirs.
cv::Mat historico_esperado() {
  cv::Mat img;
  EXPECT_TRUE(carregar(img, kImgHistorico));
  escrever(img, "Cartao 57  ANA", kHistoricoCartao.x, kHistoricoCartao.y, font_mini, kPreto);
  const Fonte lista{0.45, 1};
  auto a_direita = [&](const char* s, int fim, int y) {
    if (*s == '\0') return;
    int base = 0;
    const int largura =
        cv::getTextSize(s, cv::FONT_HERSHEY_SIMPLEX, lista.escala, lista.espessura, &base).width;
    escrever(img, s, fim - largura, y, lista, kPreto);
  };
  const ColunasHistorico& c = kHistoricoColunas;
  int y = c.primeira_y;
  int mostradas = 0;
  for (auto l = std::rbegin(kLinhas); l != std::rend(kLinhas) && mostradas < kHistoricoLinhas; ++l) {
    if (!l->do_cartao) continue;
    escrever(img, std::string(l->quando).substr(0, 16).c_str(), c.quando, y, lista, kPreto);
    escrever(img, l->op, c.operacao, y, lista, kPreto);
    a_direita(l->montante, c.fim_montante, y);
    a_direita(l->valor, c.fim_valor, y);
    a_direita(l->saldo, c.fim_saldo, y);
    y += c.passo;
    ++mostradas;
  }
  EXPECT_EQ(mostradas, kHistoricoLinhas);  // the card has more lines than the window lists
  return img;
}

// Each journal line's columns: the "Valor" column says one thing, what
// the operation moved the balance by, signed; the purchase or the amount
// typed stays in its own column.
TEST(LinhaHistorico, ValorIsTheBalancesMovementSigned) {
  const struct {
    const char* linha;
    const char* montante;
    const char* valor;
    const char* depois;
  } casos[] = {
      {"1;2026-12-15 18:30:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00", "20.00", "+1.00", "11.00"},
      {"2;2026-12-15 18:40:00;PAGAMENTO;;57;ANA;25.00;;6.21;0.00", "25.00", "-6.21", "0.00"},
      {"3;2026-12-15 18:41:00;PAGAMENTO;;57;ANA;1.00;;7.00;6.00", "1.00", "-1.00", "6.00"},
      {"4;2026-12-15 18:42:00;ESTORNO;2;57;ANA;;;0.00;6.21", "", "+6.21", "6.21"},
      {"5;2026-12-15 18:43:00;ESTORNO;1;57;ANA;;;6.21;5.21", "", "-1.00", "5.21"},
      {"6;2026-12-15 18:44:00;REGISTO;;58;RUI;;;;0.00", "", "", "0.00"},
      {"7;2026-12-15 18:45:00;ANULACAO;;57;ANA;;;5.21;5.21", "", "0.00", "5.21"},
      {"8;2026-12-15 18:46:00;REIMPRESSAO;1;57;ANA;;;;", "", "", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linha);
    Movimento m;
    ASSERT_TRUE(ler_movimento(c.linha, &m));
    const LinhaHistorico l = linha_historico(m);
    EXPECT_EQ(l.montante, c.montante);
    EXPECT_EQ(l.valor, c.valor);
    EXPECT_EQ(l.depois, c.depois);
  }
}

// The widest text of each column, drawn where the window draws it, ends
// before the next column's begins: the date to the minute, the longest
// operation name, an amount and a movement up to 9999.99 and a balance at
// its largest.
TEST(LinhaHistorico, TheColumnsDoNotRunIntoEachOther) {
  const ColunasHistorico& c = kHistoricoColunas;
  const auto largura = [](const std::string& s) {
    int base = 0;
    return cv::getTextSize(s, cv::FONT_HERSHEY_SIMPLEX, 0.45, 1, &base).width;
  };
  const std::string montante = "9999.99", valor = "-9999.99", saldo = "999999.99";
  int operacao = 0;
  for (Operacao op : {Operacao::kCredito, Operacao::kPagamento, Operacao::kAnulacao, Operacao::kRegisto,
                      Operacao::kEstorno, Operacao::kReimpressao})
    operacao = std::max(operacao, largura(nome_operacao(op)));
  const int gap = 4;
  EXPECT_LE(c.quando + largura("2026-12-16 09:00") + gap, c.operacao);
  EXPECT_LE(c.operacao + operacao + gap, c.fim_montante - largura(montante));
  EXPECT_LE(c.fim_montante + gap, c.fim_valor - largura(valor));
  EXPECT_LE(c.fim_valor + gap, c.fim_saldo - largura(saldo));
  EXPECT_LE(c.fim_saldo, kHistoricoLista.dir);
}

// HISTORICO on the amount screen opens "Historico do cartao" full screen
// over it with the card's newest lines, newest first and no more than
// kHistoricoLinhas; its close button takes the window away and leaves the
// amount screen as it was, the amount typed before still there, and a
// credit made after it is saved, journaled and printed as ever.
TEST_F(HistoricoCartao, MostraAsLinhasDoCartaoEFecharVoltaAoValor) {
  write_file(kFicheiroRegisto, "H\r\n1#11#5.20#RUI#\r\n1#57#10.00#ANA#\r\n1#570#1.50#OUTRO#\r\n");
  const std::string diario = diario_do_historico();
  write_file(kFicheiroDiario, diario);

  cv::Mat valor_esperado;
  ASSERT_TRUE(carregar(valor_esperado, kImgValor));
  escrever(valor_esperado, "10.00", kValorSaldo.x, kValorSaldo.y, font, kLaranja);
  escrever(valor_esperado, "57", kValorCartao.x, kValorCartao.y, font, kLaranja);
  escrever(valor_esperado, "ANA", kValorNome.x, kValorNome.y, font_mini, kPreto);
  // The amount grows under the keys: each longer text drawn over the last.
  for (const char* s : {"7", "7.", "7.5"})
    escrever(valor_esperado, s, kValorMontante.x, kValorMontante.y, font, kLaranja);
  const cv::Mat janela_esperada = historico_esperado();

  valor(kVal7);
  valor(kValPonto);
  valor(kVal5);
  centro(T, kValor[kValHistorico].r);
  kit_.call([&] {
    EXPECT_TRUE(kit_.open.count(kJanelaHistorico) == 1 && kit_.open[kJanelaHistorico].fullscreen);
    EXPECT_TRUE(same_pixels(kit_.last(kJanelaHistorico), janela_esperada)) << "the history window differs";
  });
  kit_.idle(2);
  centro(kJanelaHistorico, kHistoricoFechar.r);
  kit_.idle(1).call([&] {
    EXPECT_EQ(kit_.open.count(kJanelaHistorico), 0u);
    EXPECT_EQ(kit_.destroyed[kJanelaHistorico], 1);
    EXPECT_STREQ(cartao, "7.5");
    EXPECT_TRUE(same_pixels(kit_.last(T), valor_esperado)) << "the amount screen is not as it was";
  });
  centro(T, kValor[kValCreditar].r);
  numero_cartao = 57;
  verificar_cartao();
  EXPECT_EQ(kit_.steps_left(), 0u);
  // 5% of 7.50 is 37.5 cents: 0.38.
  EXPECT_EQ(read_file(kFicheiroRegisto), "H\r\n1#11#5.20#RUI#\r\n1#57#10.38#ANA#\r\n1#570#1.50#OUTRO#\r\n");
  EXPECT_EQ(read_file(kFicheiroDiario),
            sealed(diario, "25;2026-12-16 09:00:00;CREDITO;;57;ANA;7.50;0.38;10.00;10.38\r\n"));
  EXPECT_NE(transcript::transcribe(read_file("COM1")).find("Tinha: 10.00 Euros    Tem: 10.38 Euros"),
            std::string::npos);
  EXPECT_EQ(kit_.created[kJanelaHistorico], 1);
}

}  // namespace
