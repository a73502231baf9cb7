// Whole card transactions through the scripted toolkit, over a real register
// file in a temporary folder and a pseudo-terminal printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "funcoes.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "register/registo.h"
#include "screens/valor.h"
#include "screens/verificacao.h"
#include "support/file_faults.h"
#include "support/fixture.h"
#include "support/plain_screens.h"
#include "support/pty.h"
#include "support/scripted_toolkit.h"
#include "support/terminal_setup.h"
#include "transcript.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

const char* const T = kJanelaPrincipal;

const std::string kCinco =
    "1#11#5.00#RUI#\r\n"
    "0#57#3.00#VELHO#\r\n"
    "1#57#10.00#ANA#\r\n"
    "1#80#0#ZE#\r\n"
    "1#99#1.25#MARIA JOSE#\r\n";

// The same register with the card 57 line replaced.
std::string com_57(const std::string& linha) {
  return "1#11#5.00#RUI#\r\n0#57#3.00#VELHO#\r\n" + linha + "\r\n1#80#0#ZE#\r\n1#99#1.25#MARIA JOSE#\r\n";
}

std::string bytes(const char* s, std::size_t n) { return std::string(s, n); }

class Transacao : public ::testing::Test {
 public:
  void SetUp() override {
    reset_globals();
    write_plain_pictures();
    open_main_window();
    write_file(kFicheiroRegisto, kCinco);
    pty_ = std::make_unique<PtyPort>("COM1", true);
    open_printer_on_com1();
    set_credit_percent(5);
  }
  void TearDown() override {
    files::use_calls(nullptr);
    reset_globals();
  }

  // Presses a key of the amount screen; the screen goes on.
  Transacao& valor(BotaoValor b) {
    press_amount_key(kit_, b);
    return *this;
  }
  // Presses an operation or cancel: the look-up returns on it.
  void fim(BotaoValor b) { press_amount_key(kit_, b, true); }
  void digitos(const std::string& s) {
    for (char c : s) valor(c == '.' ? kValPonto : static_cast<BotaoValor>(kVal0 + (c - '0')));
  }
  Transacao& criar(BotaoCriar b) {
    const Retangulo& r = kCriar[b].r;
    kit_.click(T, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2).idle(1);
    return *this;
  }
  // The keyboard's confirm key, then the short wait after the registration
  // and the two seconds of "Cartao N registado".
  void confirmar() {
    const Retangulo& r = kQwerty[kQwertyConfirmar].r;
    kit_.click(kJanelaQwerty, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2).idle(1).idle(1);
  }
  void voltar() { kit_.click(T, 510, 268); }
  void tecla_qwerty(const char* nome) {
    for (const Botao& b : kQwerty) {
      if (std::string(b.nome) == nome) {
        kit_.click(kJanelaQwerty, (b.r.esq + b.r.dir) / 2, (b.r.topo + b.r.fundo) / 2).idle(1);
        return;
      }
    }
    FAIL() << "no key " << nome;
  }
  void consultar(int numero) {
    numero_cartao = numero;
    verificar_cartao();
    EXPECT_EQ(kit_.steps_left(), 0u);
    EXPECT_EQ(cliente, nullptr);
    EXPECT_EQ(temp, nullptr);
    EXPECT_EQ(screen_of(frame), "teclado");
    EXPECT_STREQ(cartao, "");
    EXPECT_STREQ(text, "");
    EXPECT_EQ(mouse_x, 0);
    EXPECT_EQ(mouse_y, 0);
    EXPECT_EQ(flag_mouse, 0);
  }

  TempWorkdir dir_{false};
  ScriptedToolkit kit_;
  std::unique_ptr<PtyPort> pty_;
};

// ---- Balance operations: register bytes and receipts ----

struct CasoOperacao {
  const char* nome;
  std::string teclas;
  BotaoValor botao;
  std::string linha;   // card 57's new line
  std::string recibo;  // transcript
  bool falta = false;  // a payment the balance did not cover: its message's wait
};

class Operacoes : public Transacao, public ::testing::WithParamInterface<CasoOperacao> {};

const char* const kFimRecibo =
    "[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n--- corte ---\n";

TEST_P(Operacoes, RegistoERecibo) {
  const CasoOperacao& c = GetParam();
  digitos(c.teclas);
  fim(c.botao);
  if (c.falta) kit_.idle(1);
  consultar(57);
  EXPECT_EQ(read_file(kFicheiroRegisto), com_57(c.linha));
  EXPECT_EQ(read_file(kFicheiroTemp), com_57(c.linha));
  EXPECT_EQ(transcript::transcribe(pty_->drain()), c.recibo + kFimRecibo);
  EXPECT_EQ(flag_atraso, 1);
}

std::string recibo_credito(const std::string& saldo, const std::string& creditado) {
  std::string r =
      "[centro 3x3] Cartao n: 57\n[centro 3x3]\n[centro 1x2] Cliente: ANA\n[centro 1x2]\n[centro 1x2] " +
      saldo + "\n";
  if (!creditado.empty()) r += "[centro 1x1] " + creditado + " Euros adicionado ao seu cartao.\n";
  return r;
}

std::string recibo_pagamento(const std::string& saldo) {
  return "[centro 3x3] Cartao n: 57\n[centro 3x3]\n[centro 1x2] Cliente: ANA\n[centro 1x2]\n[centro 1x2] " +
         saldo + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Operacoes,
    ::testing::Values(
        CasoOperacao{"credito_20", "20", kValCreditar, "1#57#11.00#ANA#",
                     recibo_credito("Tinha: 10.00 Euros    Tem: 11.00 Euros", "1.00")},
        // 12.5 (the second point ends the number); 5% is 62.5 cents -> 63.
        CasoOperacao{"credito_dois_pontos", "12.5.3", kValCreditar, "1#57#10.63#ANA#",
                     recibo_credito("Tinha: 10.00 Euros    Tem: 10.63 Euros", "0.63")},
        // Half a euro typed ". 5": 5% is 2.5 cents -> 3.
        CasoOperacao{"credito_meio_euro", ".5", kValCreditar, "1#57#10.03#ANA#",
                     recibo_credito("Tinha: 10.00 Euros    Tem: 10.03 Euros", "0.03")},
        CasoOperacao{"credito_vazio", "", kValCreditar, "1#57#10.00#ANA#",
                     recibo_credito("Tem: 10.00 Euros", "")},
        CasoOperacao{"pagamento_maior_que_saldo", "25", kValPagar, "1#57#0.00#ANA#",
                     recibo_pagamento("Tinha: 10.00 Euros    Tem: 0.00 Euros"), true},
        CasoOperacao{"pagamento_exacto", "10", kValPagar, "1#57#0.00#ANA#",
                     recibo_pagamento("Tinha: 10.00 Euros    Tem: 0.00 Euros")},
        CasoOperacao{"pagamento_parcial", "2.35", kValPagar, "1#57#7.65#ANA#",
                     recibo_pagamento("Tinha: 10.00 Euros    Tem: 7.65 Euros")},
        CasoOperacao{"pagamento_vazio", "", kValPagar, "1#57#10.00#ANA#",
                     recibo_pagamento("Tem: 10.00 Euros")},
        CasoOperacao{"anular_com_valor", "30", kValAnular, "0#57#10.00#ANA#",
                     "[centro 3x3] >>> ANULADO <<<\n[centro 3x3]\n[centro 3x3] Cartao n: 57\n[centro 3x3]\n"
                     "[centro 1x2] Cliente: ANA\n"}),
    [](const ::testing::TestParamInfo<CasoOperacao>& p) { return std::string(p.param.nome); });

TEST_F(Transacao, CreditoBytesExactosNaImpressora) {
  digitos("20");
  fim(kValCreditar);
  consultar(57);
  const std::string esperado = bytes("\x1b\x61\x31\x1d\x21\x22", 6) + "Cartao n: 57\n\n" +
                               bytes("\x1d\x21\x01", 3) + "Cliente: ANA\n\n" +
                               "Tinha: 10.00 Euros    Tem: 11.00 Euros\n" + bytes("\x1d\x21\x00", 3) +
                               "1.00 Euros adicionado ao seu cartao.\n" +
                               bytes("\x1b\x61\x30\x1d\x21\x00", 6) + "\n\n\n\n\n\n" + bytes("\x1b\x69", 2);
  EXPECT_EQ(pty_->drain(), esperado);
}

TEST_F(Transacao, PagamentoBytesExactosNaImpressora) {
  digitos("25");
  fim(kValPagar);
  kit_.idle(1);  // what is left to collect, on show
  consultar(57);
  const std::string esperado = bytes("\x1b\x61\x31\x1d\x21\x22", 6) + "Cartao n: 57\n\n" +
                               bytes("\x1d\x21\x01", 3) + "Cliente: ANA\n\n" +
                               "Tinha: 10.00 Euros    Tem: 0.00 Euros\n" +
                               bytes("\x1b\x61\x30\x1d\x21\x00\x1b\x2d\x30\x1b\x61\x30\x1d\x21\x00", 15) +
                               "\n\n\n\n\n\n" + bytes("\x1b\x69", 2);
  EXPECT_EQ(pty_->drain(), esperado);
}

// Whether `visto` shows, in field `c`, exactly `s` said in `cor` (the big
// font, made smaller when too long) over the plain picture of `ecra`.
bool campo_diz(const cv::Mat& visto, const char* ecra, const CampoTexto& c, const std::string& s,
               const cv::Scalar& cor) {
  cv::Mat esperado = plain_picture(ecra);
  escrever_no_campo(esperado, s.c_str(), c, font, cor, Corte::kNenhum);
  const cv::Rect r(c.area.esq, c.area.topo, c.area.dir - c.area.esq + 1, c.area.fundo - c.area.topo + 1);
  return visto.size() == esperado.size() && cv::norm(visto(r), esperado(r), cv::NORM_INF) == 0 &&
         cv::norm(esperado(r), plain_picture(ecra)(r), cv::NORM_INF) != 0;
}

TEST(FaltaCobrar, WhatThePaymentTookOfWhatAndWhatIsLeft) {
  const struct {
    std::int64_t montante, antes, depois;
    const char* dito;
    const char* curto;
  } casos[] = {
      {2500, 621, 0, "Pago 6.21 de 25.00: falta cobrar 18.79", "Falta cobrar 18.79"},
      {1001, 1000, 0, "Pago 10.00 de 10.01: falta cobrar 0.01", "Falta cobrar 0.01"},
      {500, 0, 0, "Pago 0.00 de 5.00: falta cobrar 5.00", "Falta cobrar 5.00"},
      {1000, 1000, 0, "", ""},  // exactly the balance
      {235, 1000, 765, "", ""},
      {0, 1000, 1000, "", ""},  // nothing typed
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.dito);
    EXPECT_EQ(texto_falta_cobrar(c.montante, c.antes, c.depois), c.dito);
    EXPECT_EQ(texto_falta_cobrar(c.montante, c.antes, c.depois, true), c.curto);
  }
}

// A payment larger than the balance empties the card and says on the
// amount screen, in red for three seconds, what it took of what and what
// the cashier has still to collect; a payment the balance covers says
// nothing. The receipt stays as it was.
TEST_F(Transacao, PagamentoMaiorQueOSaldoDizQuantoFaltaCobrar) {
  const struct {
    const char* teclas;
    const char* dito;  // "": nothing said
    std::string linha;
    const char* saldos;
  } casos[] = {
      {"25", "Pago 10.00 de 25.00: falta cobrar 15.00", "1#57#0.00#ANA#",
       "Tinha: 10.00 Euros    Tem: 0.00 Euros"},
      {"10.01", "Pago 10.00 de 10.01: falta cobrar 0.01", "1#57#0.00#ANA#",
       "Tinha: 10.00 Euros    Tem: 0.00 Euros"},
      // Too long for the field even in small print: its last part alone.
      {"999999999", "Falta cobrar 999999989.00", "1#57#0.00#ANA#", "Tinha: 10.00 Euros    Tem: 0.00 Euros"},
      {"10", "", "1#57#0.00#ANA#", "Tinha: 10.00 Euros    Tem: 0.00 Euros"},
      {"2.35", "", "1#57#7.65#ANA#", "Tinha: 10.00 Euros    Tem: 7.65 Euros"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.teclas);
    write_file(kFicheiroRegisto, kCinco);
    kit_.delays.clear();
    digitos(c.teclas);
    fim(kValPagar);
    if (*c.dito != '\0') {
      kit_.call([&] {
        EXPECT_EQ(kit_.delays.back(), 3000);
        EXPECT_EQ(screen_of(kit_.last(T)), "valor");
        EXPECT_TRUE(campo_diz(kit_.last(T), "valor", kValorMensagem, c.dito, kVermelho))
            << "\"" << c.dito << "\" is not what the amount screen says";
      });
    }
    consultar(57);
    EXPECT_EQ(std::count(kit_.delays.begin(), kit_.delays.end(), 3000), *c.dito != '\0' ? 1 : 0);
    EXPECT_EQ(read_file(kFicheiroRegisto), com_57(c.linha));
    EXPECT_EQ(transcript::transcribe(pty_->drain()), recibo_pagamento(c.saldos) + kFimRecibo);
  }
}

TEST_F(Transacao, CancelarDeixaORegistoIgualENaoImprime) {
  digitos("5");
  fim(kValCancelar);
  consultar(57);
  EXPECT_EQ(read_file(kFicheiroRegisto), kCinco);
  EXPECT_EQ(pty_->drain(), "");
}

TEST_F(Transacao, EcraDoValorMostraSaldoCartaoENome) {
  write_file(kFicheiroRegisto, "1#57#12.5#ANA#\r\n");
  cv::Mat esperado = plain_picture("valor");
  escrever(esperado, "12.50", 36, 304, font, kLaranja);
  escrever(esperado, "57", 42, 230, font, kLaranja);
  cv::Mat com_nome = esperado.clone();
  escrever(com_nome, "ANA", 150, 120, font_mini, kPreto);
  kit_.call([&] {  // first poll of the amount screen: shown by the look-up
    EXPECT_EQ(cv::norm(kit_.last(T), esperado, cv::NORM_INF), 0);
    EXPECT_TRUE(kit_.open[T].fullscreen);
  });
  kit_.idle(1).call([&] { EXPECT_EQ(cv::norm(kit_.last(T), com_nome, cv::NORM_INF), 0); });
  fim(kValCancelar);
  consultar(57);
}

TEST_F(Transacao, LimparRedesenhaOSaldoEm42_324) {
  cv::Mat esperado = plain_picture("valor");
  escrever(esperado, "10.00", 42, 324, font, kLaranja);
  escrever(esperado, "57", 42, 230, font, kLaranja);
  escrever(esperado, "ANA", 150, 120, font_mini, kPreto);
  digitos("7");
  valor(kValLimpar);
  kit_.idle(1).call([&] {
    EXPECT_STREQ(cartao, "");
    EXPECT_EQ(cv::norm(kit_.last(T), esperado, cv::NORM_INF), 0);
  });
  digitos("4");
  fim(kValCreditar);
  consultar(57);
  EXPECT_EQ(read_file(kFicheiroRegisto), com_57("1#57#10.20#ANA#"));
}

TEST_F(Transacao, ValorTemNoMaximoNoveCaracteres) {
  digitos("1234567.891");
  kit_.call([&] { EXPECT_STREQ(cartao, "1234567.8"); });
  fim(kValCancelar);
  consultar(57);
}

TEST_F(Transacao, CreditoAcimaDoSaldoMaximoERecusado) {
  write_file(kFicheiroRegisto, "1#57#999990.00#ANA#\r\n");
  percentagem_ppm = 100000000;  // 100%
  digitos("10");
  valor(kValCreditar);  // refused: message for two seconds, then a fresh entry
  kit_.call([&] { EXPECT_STREQ(cartao, ""); });
  fim(kValCancelar);
  consultar(57);
  EXPECT_EQ(read_file(kFicheiroRegisto), "1#57#999990.00#ANA#\r\n");
  EXPECT_EQ(pty_->drain(), "");
  bool vermelho = false;
  for (const cv::Mat& m : kit_.shown[T]) {
    if (screen_of(m) != "valor") continue;
    const cv::Mat faixa = m(cv::Rect(8, 418, 624, 52));
    for (auto it = faixa.begin<cv::Vec3b>(); it != faixa.end<cv::Vec3b>(); ++it) {
      if ((*it)[2] == 255 && (*it)[0] == 0) vermelho = true;
    }
  }
  EXPECT_TRUE(vermelho) << "no red message was shown";
}

// The change is saved before its receipt prints: a commit that fails
// leaves the register as it was and prints nothing.
TEST_F(Transacao, FalhaAoGravarNaoImprimeEDeixaORegisto) {
  for (int erro : {ENOSPC, EIO}) {
    write_file(kFicheiroRegisto, kCinco);
    FaultyFiles falhas;
    falhas.fail(files::Call::kFsync, 1, erro);
    files::use_calls(&falhas.table());
    digitos("20");
    valor(kValCreditar);  // the two-second message
    consultar(57);
    files::use_calls(nullptr);
    EXPECT_EQ(read_file(kFicheiroRegisto), kCinco);
    EXPECT_EQ(pty_->drain(), "");
    EXPECT_FALSE(file_exists(std::string(kFicheiroRegisto) + ".novo"));
  }
}

TEST_F(Transacao, CartaoAnuladoVaiParaORegistoEOAnuladoFicaNoLugar) {
  digitos("1");
  fim(kValAnular);
  consultar(57);
  pty_->drain();
  // Now 57 has no active record: the registration screen comes.
  kit_.idle(1).call([&] { EXPECT_EQ(screen_of(kit_.last(T)), "criar"); });
  voltar();
  consultar(57);
  EXPECT_EQ(read_file(kFicheiroRegisto), com_57("0#57#10.00#ANA#"));
}

// ---- Registration ----

struct CasoRegisto {
  const char* nome;
  std::vector<BotaoCriar> teclas;
  std::vector<const char*> letras;
  std::string linha;
  int numero;
};

class Registos : public Transacao, public ::testing::WithParamInterface<CasoRegisto> {};

TEST_P(Registos, NovoClienteFicaNaUltimaLinha) {
  const CasoRegisto& c = GetParam();
  for (BotaoCriar b : c.teclas) criar(b);
  criar(kCriOk);
  for (const char* l : c.letras) tecla_qwerty(l);
  confirmar();  // the short wait after the registration
  consultar(12345);
  EXPECT_EQ(read_file(kFicheiroRegisto), kCinco + c.linha + "\r\n");
  EXPECT_EQ(numero_cartao, c.numero);
  EXPECT_STREQ(texto1, "");
  EXPECT_EQ(kit_.open.count(kJanelaQwerty), 0u);
  EXPECT_EQ(pty_->drain(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Registos,
    ::testing::Values(
        CasoRegisto{"ana_42", {kCri4, kCri2}, {"A", "N", "A"}, "1#42#0#ANA#", 42},
        CasoRegisto{"zero_primeiro_ignorado", {kCri0, kCri1, kCri0, kCri0}, {"Z"}, "1#100#0#Z#", 100},
        CasoRegisto{"nome_vazio", {kCri4, kCri2}, {}, "1#42#0##", 42},
        CasoRegisto{
            "limpar_recomeca", {kCri9, kCri9, kCriLimpar, kCri7}, {"B", "espaco", "C"}, "1#7#0#B C#", 7}),
    [](const ::testing::TestParamInfo<CasoRegisto>& p) { return std::string(p.param.nome); });

TEST_F(Transacao, RegistarEDepoisConsultarMostraSaldoZero) {
  criar(kCri4).criar(kCri2).criar(kCriOk);
  tecla_qwerty("A");
  confirmar();
  consultar(12345);
  cv::Mat esperado = plain_picture("valor");
  escrever(esperado, "0.00", 36, 304, font, kLaranja);
  escrever(esperado, "42", 42, 230, font, kLaranja);
  kit_.call([&] { EXPECT_EQ(cv::norm(kit_.last(T), esperado, cv::NORM_INF), 0); });
  fim(kValCancelar);
  consultar(42);
}

TEST_F(Transacao, RegistoComVoltarNaoEscreveNada) {
  criar(kCri5);
  criar(kCriOk);  // OK with digits opens the keyboard...
  confirmar();
  consultar(3);
  const std::string depois = read_file(kFicheiroRegisto);
  EXPECT_EQ(depois, kCinco + "1#5#0##\r\n");
  criar(kCriOk);  // OK with nothing typed does nothing
  voltar();
  consultar(4);
  EXPECT_EQ(read_file(kFicheiroRegisto), depois);
}

// The registration keypad says which number the look-up did not find
// (the entry itself starts empty, as ever), the keyboard says that the
// text is the new customer's name, and once the card is registered the
// keypad says so in light red for two seconds.
TEST_F(Transacao, RegistoDizONumeroProcuradoONomeEQueRegistou) {
  cv::Mat procurado = plain_picture("criar");
  escrever(procurado, "Cartao 2002 nao encontrado", kCriarProcurado.x, kCriarProcurado.y, font,
           kVermelhoClaro);
  cv::Mat teclado_nome = plain_picture("qwerty");
  escrever(teclado_nome, "Nome do novo cliente", kQwertyLegenda.x, kQwertyLegenda.y, Fonte{0.42, 1},
           kVermelhoClaro);
  kit_.idle(1).call([&] {
    EXPECT_EQ(cv::norm(kit_.last(T), procurado, cv::NORM_INF), 0) << "the number looked up is not on show";
  });
  criar(kCri4);
  kit_.call([&] {
    cv::Mat com_4 = procurado.clone();
    escrever(com_4, "4", kCriarNumero.x, kCriarNumero.y, font, kLaranja);
    EXPECT_EQ(cv::norm(kit_.last(T), com_4, cv::NORM_INF), 0) << "the entry does not start empty";
  });
  // The clear key reloads the picture: the number looked up comes back.
  criar(kCriLimpar);
  kit_.call([&] { EXPECT_EQ(cv::norm(kit_.last(T), procurado, cv::NORM_INF), 0); });
  criar(kCri4).criar(kCri2).criar(kCriOk);
  kit_.call([&] {
    EXPECT_EQ(cv::norm(kit_.last(kJanelaQwerty), teclado_nome, cv::NORM_INF), 0)
        << "the keyboard does not say what to type";
  });
  tecla_qwerty("A");
  kit_.call([&] {
    cv::Mat com_a = teclado_nome.clone();
    escrever(com_a, "A", kQwertyTexto.x, kQwertyTexto.y, font, kPreto);
    EXPECT_EQ(cv::norm(kit_.last(kJanelaQwerty), com_a, cv::NORM_INF), 0);
  });
  const Retangulo& r = kQwerty[kQwertyConfirmar].r;
  kit_.click(kJanelaQwerty, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2).idle(1);
  kit_.call([&] {
    EXPECT_EQ(kit_.delays.back(), 2000);
    cv::Mat dito = plain_picture("teclado");
    escrever(dito, "Cartao 42 registado", kTecladoMensagem.x, kTecladoMensagem.y, font, kVermelhoClaro);
    EXPECT_EQ(cv::norm(kit_.last(T), dito, cv::NORM_INF), 0) << "the keypad does not say it is done";
  });
  consultar(2002);
  EXPECT_EQ(read_file(kFicheiroRegisto), kCinco + "1#42#0#A#\r\n");
  EXPECT_EQ(numero_cartao, 42);
}

// A number that already has an active record is refused: a second active
// record of one card would make later operations lose data.
TEST_F(Transacao, NumeroJaRegistadoERecusado) {
  criar(kCri5).criar(kCri7);
  criar(kCriOk);  // 57 is active: red message for two seconds, entry emptied
  kit_.call([&] {
    EXPECT_STREQ(cartao, "");
    EXPECT_EQ(kit_.open.count(kJanelaQwerty), 0u);
  });
  voltar();
  consultar(1234);
  EXPECT_EQ(read_file(kFicheiroRegisto), kCinco);
  bool vermelho = false;
  for (const cv::Mat& m : kit_.shown[T]) {
    if (screen_of(m) != "criar") continue;
    const cv::Mat faixa = m(cv::Rect(8, 418, 624, 52));
    for (auto it = faixa.begin<cv::Vec3b>(); it != faixa.end<cv::Vec3b>(); ++it) {
      if ((*it)[2] == 255 && (*it)[0] == 0) vermelho = true;
    }
  }
  EXPECT_TRUE(vermelho);
}

// Only the first active record of a card is handled; a later one is copied
// unchanged.
TEST_F(Transacao, DuplicadoSoOPrimeiroEAlterado) {
  write_file(kFicheiroRegisto, "1#5#1.00#A#\r\n1#5#2.00#B#\r\n");
  digitos("1");
  fim(kValPagar);
  consultar(5);
  EXPECT_EQ(read_file(kFicheiroRegisto), "1#5#0.00#A#\r\n1#5#2.00#B#\r\n");
}

TEST_F(Transacao, ClicksNaJanelaPrincipalDuranteOTecladoSaoDescartados) {
  criar(kCri6);
  criar(kCriOk);
  kit_.click(T, 200, 180);  // would be the 1 key
  confirmar();
  consultar(3);
  EXPECT_EQ(read_file(kFicheiroRegisto), kCinco + "1#6#0##\r\n");
}

}  // namespace
