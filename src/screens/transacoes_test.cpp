// Whole card transactions through the scripted toolkit, over a real register
// file in a temporary folder and a pseudo-terminal printer.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "funcoes.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "register/registo.h"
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
  // The keyboard's confirm key, then the short wait after the registration.
  void confirmar() {
    const Retangulo& r = kQwerty[kQwertyConfirmar].r;
    kit_.click(kJanelaTeclado, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2).idle(1);
  }
  void voltar() { kit_.click(T, 510, 268); }
  void tecla_qwerty(const char* nome) {
    for (const Botao& b : kQwerty) {
      if (std::string(b.nome) == nome) {
        kit_.click(kJanelaTeclado, (b.r.esq + b.r.dir) / 2, (b.r.topo + b.r.fundo) / 2).idle(1);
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
};

class Operacoes : public Transacao, public ::testing::WithParamInterface<CasoOperacao> {};

const char* const kFimRecibo =
    "[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n--- corte ---\n";

TEST_P(Operacoes, RegistoERecibo) {
  const CasoOperacao& c = GetParam();
  digitos(c.teclas);
  fim(c.botao);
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
                     recibo_pagamento("Tinha: 10.00 Euros    Tem: 0.00 Euros")},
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
  consultar(57);
  const std::string esperado = bytes("\x1b\x61\x31\x1d\x21\x22", 6) + "Cartao n: 57\n\n" +
                               bytes("\x1d\x21\x01", 3) + "Cliente: ANA\n\n" +
                               "Tinha: 10.00 Euros    Tem: 0.00 Euros\n" +
                               bytes("\x1b\x61\x30\x1d\x21\x00\x1b\x2d\x30\x1b\x61\x30\x1d\x21\x00", 15) +
                               "\n\n\n\n\n\n" + bytes("\x1b\x69", 2);
  EXPECT_EQ(pty_->drain(), esperado);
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
  EXPECT_EQ(kit_.open.count(kJanelaTeclado), 0u);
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

// A number that already has an active record is refused: a second active
// record of one card would make later operations lose data.
TEST_F(Transacao, NumeroJaRegistadoERecusado) {
  criar(kCri5).criar(kCri7);
  criar(kCriOk);  // 57 is active: red message for two seconds, entry emptied
  kit_.call([&] {
    EXPECT_STREQ(cartao, "");
    EXPECT_EQ(kit_.open.count(kJanelaTeclado), 0u);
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
