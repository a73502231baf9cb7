// The menu's journal buttons, driven through the scripted toolkit over a
// real register, a real journal and a plain file COM1 collecting the
// printer's bytes, with a clock that only the test moves: what each press
// writes, prints and says on the screen, the reversal's question and its
// five seconds, the day-close report, and a journal that cannot be written.
// What the question and the card's history show of a journal line is in
// movimento_no_ecra_test.cpp.
#include "screens/menu_operacoes.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "recibos/recibos.h"
#include "register/diario.h"
#include "register/fecho.h"
#include "register/registo.h"
#include "register/selo.h"
#include "shell/menu.h"
#include "support/field_pixels.h"
#include "support/file_faults.h"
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

const std::string kRegisto =
    "Estado#Cartao#Saldo#Nome#\r\n"
    "1#11#5.00#RUI#\r\n"
    "1#57#11.00#ANA#\r\n"
    "0#58#4.00#VELHO#\r\n";

const std::string kCredito1 = "1;2026-12-15 18:30:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n";

// What the day close prints of the seal of the last line of `diario`: its
// first 16 hex digits.
std::string selo_impresso(const std::string& diario) {
  const std::size_t fim = diario.find_last_not_of("\r\n");
  return diario.substr(fim + 1 - kTamanhoSelo, kSeloImpresso);
}

const char* const kFimRecibo =
    "[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n--- corte ---\n";

// The day-close report of a period without operations, up to its register
// totals.
const std::string kFechoSemOperacoes =
    "[centro 3x3] FECHO DO DIA\n"
    "[centro 3x3]\n"
    "[esq 1x1] Periodo sem operacoes\n"
    "[esq 1x1]\n"
    "[esq 1x1] Creditos: 0\n"
    "[esq 1x1]   Compras: 0.00 Euros\n"
    "[esq 1x1]   Creditado: 0.00 Euros\n"
    "[esq 1x1] Pagamentos: 0\n"
    "[esq 1x1]   Pago: 0.00 Euros\n"
    "[esq 1x1] Estornos: 0\n"
    "[esq 1x1]   De creditos: 0.00 Euros\n"
    "[esq 1x1]   De pagamentos: 0.00 Euros\n"
    "[esq 1x1] Creditado liquido: 0.00 Euros\n"
    "[esq 1x1] Pago liquido: 0.00 Euros\n"
    "[esq 1x1] Registos: 0\n"
    "[esq 1x1] Anulacoes: 0\n"
    "[esq 1x1] Reimpressoes: 0\n"
    "[esq 1x1] Gavetas abertas: 0\n"
    "[esq 1x1]\n";

// The journal on a read-only mount: it reads as ever, but opening it to
// write fails with EROFS.
files::Calls g_base;
files::Calls diario_so_de_leitura() {
  g_base = files::posix_calls();
  files::Calls c = files::posix_calls();
  c.open = [](const char* path, int flags, mode_t mode) {
    if (std::strcmp(path, kFicheiroDiario) == 0 && (flags & O_ACCMODE) != O_RDONLY) {
      errno = EROFS;
      return -1;
    }
    return g_base.open(path, flags, mode);
  };
  return c;
}

// The menu picture with `s` said in red (or `cor`) in its message field for
// two seconds, as a fresh copy shows it.
cv::Mat menu_com_mensagem(const char* s, const cv::Scalar& cor = kVermelho) {
  cv::Mat m = plain_picture("modo");
  escrever(m, s, kMenuMensagem.x, kMenuMensagem.y, font, cor);
  return m;
}

// The menu picture with the reversal's question in its message field: the
// operation on one line, how to confirm on the next, in the small font.
cv::Mat menu_com_pergunta(const std::string& pergunta) {
  cv::Mat m = plain_picture("modo");
  escrever(m, pergunta.c_str(), kMenuMensagem.x, 153, font_mini, kVermelho);
  escrever(m, "Prima ESTORNAR de novo para confirmar", kMenuMensagem.x, 175, font_mini, kVermelho);
  return m;
}

class MenuOperacoes : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    write_plain_pictures();
    write_file(kFicheiroRegisto, kRegisto);
    empty_file_printer();
    open_main_window();
    set_credit_percent(5);
  }
  void TearDown() override {
    files::use_calls(nullptr);
    reset_globals();
  }

  // Starts the menu on its picture, waiting for a press (not opening the
  // keypad as at start-up), and runs the script built so far, which must
  // end with the exit button.
  void correr_menu() {
    salto = 0;
    escolha();
    EXPECT_EQ(kit_.steps_left(), 0u);
    EXPECT_EQ(sair, 1);
  }
  MenuOperacoes& premir(BotaoMenu b) {
    const Retangulo& r = kMenu[b].r;
    kit_.click(T, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2);
    return *this;
  }
  // Inside the two-second wait of a message: it is on show, exactly.
  void mensagem_mostrada(const char* s, const cv::Scalar& cor = kVermelho) {
    kit_.call([this, s, cor] {
      EXPECT_EQ(kit_.delays.back(), 2000) << s;
      EXPECT_TRUE(same_pixels(kit_.last(T), menu_com_mensagem(s, cor)))
          << "\"" << s << "\" is not what the menu shows";
    });
  }
  // The word that a button did its work, in the light red of the notices.
  void feito_mostrado(const char* s) { mensagem_mostrada(s, kVermelhoClaro); }
  // After a pass of the menu: its plain picture again.
  void menu_limpo() {
    kit_.idle(1).call(
        [this] { EXPECT_TRUE(same_pixels(kit_.last(T), plain_picture("modo"))) << "the menu is not clean"; });
  }

  TempWorkdir dir_{false};
  FixedClock relogio_;
  ScriptedToolkit kit_;
};

// ---- REIMPRIMIR ----

// With no credit, payment or annulment in the journal there is nothing to
// reprint: "Sem recibo para reimprimir" in red in the message field for two
// seconds, then the menu as it was; nothing journaled, nothing printed.
TEST_F(MenuOperacoes, ReimprimirSemReciboDizENadaEscreve) {
  const struct {
    const char* nome;
    std::string diario;  // "": none
  } casos[] = {
      {"no journal", ""},
      {"no receipt in the journal", kCab + "1;2026-12-15 08:00:00;REGISTO;;57;ANA;;;;0.00\r\n" +
                                        "2;2026-12-15 08:01:00;GAVETA;;;;;;;\r\n" +
                                        "3;2026-12-15 20:00:00;FECHO;;;;;;;\r\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::remove(kFicheiroDiario);
    if (!c.diario.empty()) write_file(kFicheiroDiario, c.diario);
    premir(kMenuReimprimir);
    mensagem_mostrada("Sem recibo para reimprimir");
    menu_limpo();
    premir(kMenuSair);
    correr_menu();
    EXPECT_EQ(file_exists(kFicheiroDiario), !c.diario.empty());
    EXPECT_EQ(read_file(kFicheiroDiario), c.diario);
    EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
    EXPECT_EQ(read_file("COM1"), "");
  }
}

// A second copy of the newest credit, payment or annulment (later drawer
// openings, reversals, reprints and closes passed over): "2a VIA", the
// original's journal number with its date and time (and, when it was
// reversed since, "ESTORNADA pela operacao n: M"), then the receipt exactly
// as the receipt function prints it for the journal's values; the reprint is
// journaled as REIMPRESSAO referring to the original. Long for its table:
// one row a case, the checks written once for all of them.
TEST_F(MenuOperacoes, ReimprimirImprimeASegundaViaDoUltimoRecibo) {
  struct Caso {
    const char* nome;
    std::string diario;  // after the heading
    long original;
    const char* quando;
    void (*recibo)();    // the original receipt, from the values of its line
    std::string refere;  // the REIMPRESSAO line's card and name fields
    long numero;         // the REIMPRESSAO line's own number
    long estorno;        // the reversal of the original, said under "2a VIA" (0: none)
  };
  const Caso casos[] = {
      {"credit",
       kCredito1 + "2;2026-12-15 18:31:00;GAVETA;;;;;;;\r\n" + "3;2026-12-15 20:00:00;FECHO;;;;;;;\r\n", 1,
       "2026-12-15 18:30:00", [] { recibo_credito(57, "ANA", 2000, 1000, 1100, 100); }, "57;ANA", 4, 0},
      {"payment of 25.00 from 11.00, reversed and reprinted since",
       kCredito1 + "2;2026-12-15 18:40:00;PAGAMENTO;;57;ANA;25.00;;11.00;0.00\r\n" +
           "3;2026-12-15 18:41:00;ESTORNO;2;57;ANA;;;0.00;11.00\r\n" +
           "4;2026-12-15 18:42:00;REIMPRESSAO;2;57;ANA;;;;\r\n",
       2, "2026-12-15 18:40:00", [] { recibo_pagamento(57, "ANA", 2500, 1100, 0); }, "57;ANA", 5, 3},
      {"credit reversed: the copy shows balances the card no longer has",
       kCredito1 + "2;2026-12-15 18:41:00;ESTORNO;1;57;ANA;;;11.00;10.00\r\n" +
           "3;2026-12-15 18:42:00;GAVETA;;;;;;;\r\n",
       1, "2026-12-15 18:30:00", [] { recibo_credito(57, "ANA", 2000, 1000, 1100, 100); }, "57;ANA", 4, 2},
      {"a reversal of an older operation is not this one's",
       kCredito1 + "2;2026-12-15 18:41:00;ESTORNO;1;57;ANA;;;11.00;10.00\r\n" +
           "3;2026-12-15 18:50:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n",
       3, "2026-12-15 18:50:00", [] { recibo_credito(57, "ANA", 2000, 1000, 1100, 100); }, "57;ANA", 4, 0},
      {"annulment", kCredito1 + "2;2026-12-15 19:00:00;ANULACAO;;57;ANA;;;11.00;11.00\r\n", 2,
       "2026-12-15 19:00:00", [] { recibo_anulacao(57, "ANA"); }, "57;ANA", 3, 0},
      {"a name the journal quotes",
       "1;2026-12-15 18:30:00;CREDITO;;11;\"RUI; \"\"O GRANDE\"\"\";2.50;0.13;5.00;5.13\r\n", 1,
       "2026-12-15 18:30:00", [] { recibo_credito(11, "RUI; \"O GRANDE\"", 250, 500, 513, 13); },
       "11;\"RUI; \"\"O GRANDE\"\"\"", 2, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file(kFicheiroDiario, kCab + c.diario);
    write_file("COM1", "");
    premir(kMenuReimprimir);
    feito_mostrado("Recibo reimpresso");
    menu_limpo();
    premir(kMenuSair);
    correr_menu();
    const std::string impresso = read_file("COM1");
    write_file("COM1", "");
    c.recibo();
    const std::string original = read_file("COM1");
    ASSERT_FALSE(original.empty());
    ASSERT_GT(impresso.size(), original.size()) << transcript::transcribe(impresso);
    const std::size_t cabeca = impresso.size() - original.size();
    EXPECT_EQ(impresso.substr(cabeca), original) << transcript::transcribe(impresso);
    const std::string estornada =
        c.estorno == 0 ? "" : "[centro 1x1] ESTORNADA pela operacao n: " + std::to_string(c.estorno) + "\n";
    EXPECT_EQ(transcript::transcribe(impresso.substr(0, cabeca)),
              "[centro 1x2] 2a VIA\n"
              "[centro 1x1] Operacao n: " +
                  std::to_string(c.original) + "  " + c.quando + "\n" + estornada + "[centro 1x1]\n");
    EXPECT_EQ(read_file(kFicheiroDiario),
              sealed(kCab + c.diario, std::to_string(c.numero) + ";2026-12-16 09:00:00;REIMPRESSAO;" +
                                          std::to_string(c.original) + ";" + c.refere + ";;;;\r\n"));
    EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
  }
}

// ---- ESTORNAR ----

// The credit of 20.00 credited 1.00: that is what its reversal takes off.
const char* const kPergunta = "Retirar 1.00 Euros do cartao 57 (ANA)?";

// The reversal's receipt for kCredito1 reversed on a card at 11.00.
std::string recibo_do_estorno() {
  return std::string(
             "[centro 3x3] ESTORNO\n"
             "[centro 3x3]\n"
             "[centro 3x3] Cartao n: 57\n"
             "[centro 3x3]\n"
             "[centro 1x2] Cliente: ANA\n"
             "[centro 1x2]\n"
             "[centro 1x2] Tinha: 11.00 Euros    Tem: 10.00 Euros\n"
             "[centro 1x1] Estorno da operacao n: 1\n") +
         kFimRecibo;
}
const std::string kLinhaEstorno = "2;2026-12-16 09:00:00;ESTORNO;1;57;ANA;;;11.00;10.00\r\n";
const std::string kRegistoEstornado =
    "Estado#Cartao#Saldo#Nome#\r\n"
    "1#11#5.00#RUI#\r\n"
    "1#57#10.00#ANA#\r\n"
    "0#58#4.00#VELHO#\r\n";

// The first press only asks: which operation, on which card, and how to
// confirm, in red in the message field; the journal, the register and the
// printer untouched.
TEST_F(MenuOperacoes, EstornarPrimeiroSoPergunta) {
  write_file(kFicheiroDiario, kCab + kCredito1);
  premir(kMenuEstornar);
  kit_.call([this] {
    EXPECT_TRUE(same_pixels(kit_.last(T), menu_com_pergunta(kPergunta))) << "the question is not on show";
    EXPECT_EQ(read_file(kFicheiroDiario), kCab + kCredito1);
    EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
    EXPECT_EQ(read_file("COM1"), "");
  });
  kit_.idle(3).call([this] { EXPECT_TRUE(same_pixels(kit_.last(T), menu_com_pergunta(kPergunta))); });
  premir(kMenuSair);
  correr_menu();
  EXPECT_EQ(read_file(kFicheiroDiario), kCab + kCredito1);
  EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
  EXPECT_EQ(read_file("COM1"), "");
}

// A second press within five seconds of the first reverses: the ESTORNO
// line, the card's balance back by the credit's share, the reversal's
// receipt. Past five seconds the question is wiped on its own and the
// second press only asks again; a third within five seconds of that one
// reverses.
TEST_F(MenuOperacoes, EstornarSegundoToqueDentroDeCincoSegundos) {
  const struct {
    long long espera_ms;
    bool estorna;
  } casos[] = {{0, true}, {4999, true}, {5001, false}, {60000, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << "second press after " << c.espera_ms << " ms");
    write_file(kFicheiroDiario, kCab + kCredito1);
    write_file(kFicheiroRegisto, kRegisto);
    write_file("COM1", "");
    premir(kMenuEstornar);
    kit_.call([this, &c] { relogio_.advance_ms(c.espera_ms); });
    // Its five seconds over, the question is wiped without a press.
    if (!c.estorna) menu_limpo();
    premir(kMenuEstornar);
    if (c.estorna) {
      kit_.call([this] {
        EXPECT_EQ(read_file(kFicheiroDiario), sealed(kCab + kCredito1, kLinhaEstorno));
        EXPECT_EQ(read_file(kFicheiroRegisto), kRegistoEstornado);
        EXPECT_TRUE(same_pixels(kit_.last(T), menu_com_mensagem("Estorno feito", kVermelhoClaro)));
      });
      menu_limpo();
    } else {
      kit_.call([this] {
        EXPECT_TRUE(same_pixels(kit_.last(T), menu_com_pergunta(kPergunta))) << "not asked again";
        EXPECT_EQ(read_file(kFicheiroDiario), kCab + kCredito1);
        EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
        EXPECT_EQ(read_file("COM1"), "");
      });
      kit_.call([this] { relogio_.advance_ms(4000); });
      premir(kMenuEstornar);
    }
    premir(kMenuSair);
    correr_menu();
    EXPECT_EQ(read_file(kFicheiroDiario), sealed(kCab + kCredito1, kLinhaEstorno));
    EXPECT_EQ(read_file(kFicheiroRegisto), kRegistoEstornado);
    EXPECT_EQ(transcript::transcribe(read_file("COM1")), recibo_do_estorno());
  }
}

// A press anywhere but on ESTORNAR between the two drops the question (it
// is wiped from the screen): the next ESTORNAR only asks again.
TEST_F(MenuOperacoes, EstornarOutroToqueEntreOsDoisDesfazAPergunta) {
  const struct {
    const char* nome;
    int x, y;
    std::string diario_depois;  // the journal after that press
    std::string impresso;       // what it printed
  } casos[] = {
      {"GAVETA", (kMenu[kMenuGaveta].r.esq + kMenu[kMenuGaveta].r.dir) / 2,
       (kMenu[kMenuGaveta].r.topo + kMenu[kMenuGaveta].r.fundo) / 2,
       sealed(kCab + kCredito1, "2;2026-12-16 09:00:00;GAVETA;;;;;;;\r\n"),
       std::string("\x1b\x70\x00\x28\x30", 5)},
      {"outside every button", 600, 450, kCab + kCredito1, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file(kFicheiroDiario, kCab + kCredito1);
    write_file("COM1", "");
    premir(kMenuEstornar);
    kit_.click(T, c.x, c.y);
    menu_limpo();
    premir(kMenuEstornar);
    kit_.call([this] {
      EXPECT_TRUE(same_pixels(kit_.last(T), menu_com_pergunta(kPergunta))) << "not asked again";
    });
    premir(kMenuSair);
    correr_menu();
    EXPECT_EQ(read_file(kFicheiroDiario), c.diario_depois);
    EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
    EXPECT_EQ(read_file("COM1"), c.impresso);
  }
}

// A refusal is said in red for two seconds, and nothing changes.
TEST_F(MenuOperacoes, EstornarRecusadoDizPorque) {
  const struct {
    const char* nome;
    std::string diario;
    std::string registo;
    const char* dito;
  } casos[] = {
      {"nothing to reverse", kCab + "1;2026-12-15 18:00:00;GAVETA;;;;;;;\r\n", kRegisto,
       "Sem operacao para estornar"},
      {"reversed already", kCab + kCredito1 + kLinhaEstorno, kRegistoEstornado, "Operacao ja estornada"},
      {"spent since", kCab + kCredito1, "H\r\n1#57#0.99#ANA#\r\n", "Saldo ja gasto: estorno recusado"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file(kFicheiroDiario, c.diario);
    write_file(kFicheiroRegisto, c.registo);
    premir(kMenuEstornar);
    mensagem_mostrada(c.dito);
    menu_limpo();
    premir(kMenuEstornar);  // no question was left waiting: the same again
    mensagem_mostrada(c.dito);
    premir(kMenuSair);
    correr_menu();
    EXPECT_EQ(read_file(kFicheiroDiario), c.diario);
    EXPECT_EQ(read_file(kFicheiroRegisto), c.registo);
    EXPECT_EQ(read_file("COM1"), "");
  }
}

// A payment's reversal asks with what the payment took off the balance.
TEST_F(MenuOperacoes, EstornarPagamentoPerguntaQuantoDevolve) {
  const std::string pagamento = "1;2026-12-15 18:40:00;PAGAMENTO;;57;ANA;25.00;;11.00;0.00\r\n";
  write_file(kFicheiroDiario, kCab + pagamento);
  write_file(kFicheiroRegisto, "H\r\n1#57#0.00#ANA#\r\n");
  premir(kMenuEstornar);
  kit_.call([this] {
    EXPECT_TRUE(same_pixels(kit_.last(T), menu_com_pergunta("Devolver 11.00 Euros ao cartao 57 (ANA)?")))
        << "the question is not on show";
  });
  premir(kMenuSair);
  correr_menu();
  EXPECT_EQ(read_file(kFicheiroDiario), kCab + pagamento);
}

// A press made while a refusal is on show acts once the refusal is gone
// from the screen: GAVETA pressed during "Sem recibo para reimprimir" is
// journaled with the plain menu on show, then says "Gaveta aberta".
TEST_F(MenuOperacoes, ToqueDuranteUmaMensagemActuaNoMenuLimpo) {
  write_file("COM1", "");
  FaultyFiles espia;
  espia.only_file(kFicheiroDiario);
  std::vector<cv::Mat> na_gravacao;  // what the menu showed when the journal line was made durable
  espia.after = [&](files::Call call, long) {
    if (call == files::Call::kFsync) na_gravacao.push_back(kit_.last(T).clone());
  };
  files::use_calls(&espia.table());
  premir(kMenuReimprimir);
  premir(kMenuGaveta);  // during the refusal's two seconds
  feito_mostrado("Gaveta aberta");
  menu_limpo();
  premir(kMenuSair);
  correr_menu();
  files::use_calls(nullptr);
  EXPECT_EQ(read_file(kFicheiroDiario), sealed("", kCab + "1;2026-12-16 09:00:00;GAVETA;;;;;;;\r\n"));
  EXPECT_EQ(read_file("COM1"), std::string("\x1b\x70\x00\x28\x30", 5));
  ASSERT_FALSE(na_gravacao.empty());
  for (const cv::Mat& m : na_gravacao)
    EXPECT_TRUE(same_pixels(m, plain_picture("modo"))) << "a message was on show";
  bool recusa = false;
  for (const cv::Mat& m : kit_.shown[T])
    recusa = recusa || same_pixels(m, menu_com_mensagem("Sem recibo para reimprimir"));
  EXPECT_TRUE(recusa) << "the refusal was never on show";
}

// ---- GAVETA ----

// The drawer is journaled first (a journal that is started gets its
// heading), and only then gets its kick: exactly 1B 70 00 28 30 at the
// port, nothing else.
TEST_F(MenuOperacoes, GavetaRegistaNoDiarioEDepoisAbre) {
  const struct {
    const char* nome;
    std::string antes, depois;
  } casos[] = {
      {"new journal", "", sealed("", kCab + "1;2026-12-16 09:00:00;GAVETA;;;;;;;\r\n")},
      {"after a credit", kCab + kCredito1,
       sealed(kCab + kCredito1, "2;2026-12-16 09:00:00;GAVETA;;;;;;;\r\n")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::remove(kFicheiroDiario);
    if (!c.antes.empty()) write_file(kFicheiroDiario, c.antes);
    write_file("COM1", "");
    // What the port had got when the journal line was made durable.
    FaultyFiles espia;
    espia.only_file(kFicheiroDiario);
    std::vector<std::string> na_porta;
    espia.after = [&](files::Call call, long) {
      if (call == files::Call::kFsync) na_porta.push_back(read_file("COM1"));
    };
    files::use_calls(&espia.table());
    premir(kMenuGaveta);
    feito_mostrado("Gaveta aberta");
    menu_limpo();
    premir(kMenuSair);
    correr_menu();
    files::use_calls(nullptr);
    EXPECT_EQ(read_file(kFicheiroDiario), c.depois);
    EXPECT_EQ(read_file("COM1"), std::string("\x1b\x70\x00\x28\x30", 5));
    EXPECT_EQ(na_porta, std::vector<std::string>{""});
    EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
  }
}

// ---- FECHO DO DIA ----

// The close prints the report of the lines since the last close with the
// register's active balances, and journals FECHO, which starts the next
// period: a close right after it has a period without operations. Longer
// than most: the second close stands on the FECHO line the first one
// journaled.
TEST_F(MenuOperacoes, FechoDoDiaImprimeORelatorioERegistaFecho) {
  const std::string diario = kCab + "1;2026-12-14 20:00:00;FECHO;;;;;;;\r\n" +
                             "2;2026-12-15 09:05:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n" +
                             "3;2026-12-15 09:10:00;PAGAMENTO;;11;RUI;7.00;;5.00;0.00\r\n" +
                             "4;2026-12-15 10:00:00;GAVETA;;;;;;;\r\n";
  const std::string registo = "H\r\n1#11#0.00#RUI#\r\n1#57#11.00#ANA#\r\n0#58#4.00#VELHO#\r\n";
  write_file(kFicheiroDiario, diario);
  write_file(kFicheiroRegisto, registo);
  // The journal after each close: each receipt pins it by its last line's seal.
  const std::string fecho5 = sealed(diario, "5;2026-12-16 09:00:00;FECHO;;;;;;;\r\n");
  const std::string fecho6 = sealed(fecho5, "6;2026-12-16 09:01:00;FECHO;;;;;;;\r\n");
  std::string primeiro;
  premir(kMenuFecho);
  premir(kMenuFecho);
  menu_limpo();
  kit_.call([&] {
    primeiro = read_file("COM1");
    write_file("COM1", "");
    EXPECT_EQ(read_file(kFicheiroDiario), sealed(diario, "5;2026-12-16 09:00:00;FECHO;;;;;;;\r\n"));
    relogio_.advance_seconds(60);
  });
  premir(kMenuFecho);
  premir(kMenuFecho);
  menu_limpo();
  premir(kMenuSair);
  correr_menu();
  // By hand: a credit of 20.00 (1.00 to the card), a payment of 7.00 from
  // 5.00 (took 5.00), one drawer; active balances 0.00 + 11.00 on two cards.
  EXPECT_EQ(transcript::transcribe(primeiro), std::string("[centro 3x3] FECHO DO DIA\n"
                                                          "[centro 3x3]\n"
                                                          "[esq 1x1] De:  2026-12-15 09:05:00\n"
                                                          "[esq 1x1] Ate: 2026-12-15 10:00:00\n"
                                                          "[esq 1x1]\n"
                                                          "[esq 1x1] Creditos: 1\n"
                                                          "[esq 1x1]   Compras: 20.00 Euros\n"
                                                          "[esq 1x1]   Creditado: 1.00 Euros\n"
                                                          "[esq 1x1] Pagamentos: 1\n"
                                                          "[esq 1x1]   Pago: 5.00 Euros\n"
                                                          "[esq 1x1] Estornos: 0\n"
                                                          "[esq 1x1]   De creditos: 0.00 Euros\n"
                                                          "[esq 1x1]   De pagamentos: 0.00 Euros\n"
                                                          "[esq 1x1] Creditado liquido: 1.00 Euros\n"
                                                          "[esq 1x1] Pago liquido: 5.00 Euros\n"
                                                          "[esq 1x1] Registos: 0\n"
                                                          "[esq 1x1] Anulacoes: 0\n"
                                                          "[esq 1x1] Reimpressoes: 0\n"
                                                          "[esq 1x1] Gavetas abertas: 1\n"
                                                          "[esq 1x1]\n"
                                                          "[esq 1x1] Saldo total: 11.00 Euros\n"
                                                          "[esq 1x1] Cartoes ativos: 2\n"
                                                          "[esq 1x1] Selo: ") +
                                                  selo_impresso(fecho5) + "\n" + kFimRecibo);
  EXPECT_EQ(transcript::transcribe(read_file("COM1")),
            kFechoSemOperacoes + "[esq 1x1] Saldo total: 11.00 Euros\n" + "[esq 1x1] Cartoes ativos: 2\n" +
                "[esq 1x1] Selo: " + selo_impresso(fecho6) + "\n" + kFimRecibo);
  EXPECT_EQ(read_file(kFicheiroDiario), fecho6);
  EXPECT_EQ(read_file(kFicheiroRegisto), registo);
}

// ---- The day-close report ----

using FechoRecibo = MenuOperacoes;

// The report: "FECHO DO DIA" centred and large, the period's first and last
// date and time (or "Periodo sem operacoes"), each operation's count with
// its sums, the net sums credited and paid (reversals taken out), the
// register's total balance and its number of active cards, six line feeds
// and the cut. Every value differs from the others, so none can stand in
// another's place. Long for its report: every line of it checked byte for
// byte, in order.
TEST_F(FechoRecibo, ReportHasThePeriodEachCountAndEachSum) {
  Fecho cheio;
  cheio.primeiro = "2026-12-16 09:00:00";
  cheio.ultimo = "2026-12-16 17:45:10";
  cheio.creditos = 2;
  cheio.compras = 3000;
  cheio.creditado = 150;
  cheio.pagamentos = 3;
  cheio.pago = 1335;
  cheio.estornos = 4;
  cheio.estornado_creditos = 151;
  cheio.estornado_pagamentos = 1100;
  cheio.registos = 5;
  cheio.anulacoes = 6;
  cheio.reimpressoes = 7;
  cheio.gavetas = 8;
  struct Caso {
    const char* nome;
    Fecho f;
    std::int64_t total;
    long cartoes;
    std::string texto;
  };
  const Caso casos[] = {
      {"empty period", Fecho{}, 0, 0,
       kFechoSemOperacoes + "[esq 1x1] Saldo total: 0.00 Euros\n"
                            "[esq 1x1] Cartoes ativos: 0\n"},
      // 30 cards of 999999.99: 2999999970 cents, past 32 bits.
      {"every count and sum", cheio, std::int64_t{99999999} * 30, 30,
       "[centro 3x3] FECHO DO DIA\n"
       "[centro 3x3]\n"
       "[esq 1x1] De:  2026-12-16 09:00:00\n"
       "[esq 1x1] Ate: 2026-12-16 17:45:10\n"
       "[esq 1x1]\n"
       "[esq 1x1] Creditos: 2\n"
       "[esq 1x1]   Compras: 30.00 Euros\n"
       "[esq 1x1]   Creditado: 1.50 Euros\n"
       "[esq 1x1] Pagamentos: 3\n"
       "[esq 1x1]   Pago: 13.35 Euros\n"
       "[esq 1x1] Estornos: 4\n"
       "[esq 1x1]   De creditos: 1.51 Euros\n"
       "[esq 1x1]   De pagamentos: 11.00 Euros\n"
       // Net: 1.50 credited less 1.51 of credits reversed (of an earlier
       // period) goes below 0; 13.35 paid less 11.00 given back.
       "[esq 1x1] Creditado liquido: -0.01 Euros\n"
       "[esq 1x1] Pago liquido: 2.35 Euros\n"
       "[esq 1x1] Registos: 5\n"
       "[esq 1x1] Anulacoes: 6\n"
       "[esq 1x1] Reimpressoes: 7\n"
       "[esq 1x1] Gavetas abertas: 8\n"
       "[esq 1x1]\n"
       "[esq 1x1] Saldo total: 29999999.70 Euros\n"
       "[esq 1x1] Cartoes ativos: 30\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file("COM1", "");
    recibo_fecho(c.f, c.total, c.cartoes);
    EXPECT_EQ(transcript::transcribe(read_file("COM1")), c.texto + kFimRecibo);
  }
}

// The day close asks first, as the reversal does: the first press shows the
// question and changes nothing; a second press within five seconds closes
// the day; past five seconds the question is wiped on its own and the next
// press only asks again; any other press in between drops it.
TEST_F(MenuOperacoes, FechoDoDiaPerguntaPrimeiro) {
  const cv::Mat pergunta = [] {
    cv::Mat m = plain_picture("modo");
    escrever_no_campo(m, kMsgPerguntaFecho, kMenuPergunta, font_mini, kVermelho, Corte::kNenhum);
    escrever_no_campo(m, kMsgConfirmarFecho, kMenuConfirmar, font_mini, kVermelho, Corte::kNenhum);
    return m;
  }();
  const std::string fecho = "2;2026-12-16 09:00:00;FECHO;;;;;;;\r\n";
  const struct {
    const char* nome;
    long long espera_ms;  // between the two presses of FECHO DO DIA
    bool outro_toque;     // a press outside every button in between
    bool fecha;
  } casos[] = {
      {"at once", 0, false, true},
      {"within five seconds", 4999, false, true},
      {"past five seconds", 5001, false, false},
      {"another press between", 0, true, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file(kFicheiroDiario, kCab + kCredito1);
    write_file("COM1", "");
    premir(kMenuFecho);
    kit_.call([&] {
      EXPECT_TRUE(same_pixels(kit_.last(T), pergunta)) << "the question is not on show";
      EXPECT_EQ(read_file(kFicheiroDiario), kCab + kCredito1);
      EXPECT_EQ(read_file("COM1"), "");
      relogio_.advance_ms(c.espera_ms);
    });
    if (c.outro_toque) kit_.click(T, 600, 450);
    if (!c.fecha) menu_limpo();
    premir(kMenuFecho);
    kit_.call([&] {
      if (c.fecha) {
        EXPECT_EQ(read_file(kFicheiroDiario), sealed(kCab + kCredito1, fecho));
        EXPECT_NE(read_file("COM1"), "");
      } else {
        EXPECT_TRUE(same_pixels(kit_.last(T), pergunta)) << "not asked again";
        EXPECT_EQ(read_file(kFicheiroDiario), kCab + kCredito1);
        EXPECT_EQ(read_file("COM1"), "");
      }
    });
    // A question left waiting is dropped by the exit button.
    premir(kMenuSair);
    correr_menu();
    EXPECT_EQ(read_file(kFicheiroDiario), sealed(kCab + kCredito1, c.fecha ? fecho : ""));
    EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
  }
}

// The journal's buttons answer exactly where they are drawn (y 100 to 135):
// a touch on the blank strip between them and the message line reprints,
// asks, opens and closes nothing.
TEST_F(MenuOperacoes, FaixaEmBrancoSobAsTeclasNaoActua) {
  write_file(kFicheiroDiario, kCab + kCredito1);
  for (int b = kMenuReimprimir; b <= kMenuFecho; ++b) {
    const Retangulo& r = kMenu[b].r;
    SCOPED_TRACE(kMenu[b].nome);
    EXPECT_EQ(r.fundo, 135);
    for (const int y : {136, 148, 160}) {
      // Twice, so that a button that asks first would act.
      kit_.click(T, (r.esq + r.dir) / 2, y);
      kit_.click(T, (r.esq + r.dir) / 2, y);
      menu_limpo();
    }
  }
  premir(kMenuSair);
  correr_menu();
  EXPECT_EQ(read_file(kFicheiroDiario), kCab + kCredito1);
  EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
  EXPECT_EQ(read_file("COM1"), "");
}

// ---- A journal that cannot be written ----

// Every button refuses what it would journal with "Erro no diario: nada foi
// alterado" in red for two seconds: no line, no register change, nothing
// at the printer (not even the drawer kick). The reversal still asks first,
// since asking reads only.
TEST_F(MenuOperacoes, DiarioSemEscritaRecusaCadaBotao) {
  const struct {
    const char* nome;
    std::vector<BotaoMenu> toques;
  } casos[] = {
      {"REIMPRIMIR", {kMenuReimprimir}},
      {"ESTORNAR", {kMenuEstornar, kMenuEstornar}},
      {"GAVETA", {kMenuGaveta}},
      {"FECHO DO DIA", {kMenuFecho, kMenuFecho}},
  };
  ASSERT_STREQ(kMsgErroDiario, "Erro no diario: nada foi alterado");
  static const files::Calls so_leitura = diario_so_de_leitura();
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file(kFicheiroDiario, kCab + kCredito1);
    write_file("COM1", "");
    files::use_calls(&so_leitura);
    for (std::size_t k = 0; k + 1 < c.toques.size(); ++k) premir(c.toques[k]);
    premir(c.toques.back());
    mensagem_mostrada(kMsgErroDiario);
    menu_limpo();
    premir(kMenuSair);
    correr_menu();
    files::use_calls(nullptr);
    EXPECT_EQ(read_file(kFicheiroDiario), kCab + kCredito1);
    EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
    EXPECT_EQ(read_file("COM1"), "");
  }
}

}  // namespace
