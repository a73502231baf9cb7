// The printer's status through the screens, with the scripted toolkit, a
// real register and journal in a temporary folder, and a pseudo-terminal
// printer that answers DLE EOT as a real one does: an operation is saved
// whatever the printer says, its receipt goes out only when the printer can
// print it, the amount screen says why in red for two seconds (paper near
// its end in light red, the receipt printed), and REIMPRIMIR prints it once
// the printer is ready. The list, the reprint, the reversal and the day
// close on a printer that cannot print.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "recibos/recibos.h"
#include "register/diario.h"
#include "register/lista.h"
#include "register/registo.h"
#include "screens/menu_operacoes.h"
#include "screens/verificacao.h"
#include "shell/menu.h"
#include "support/capture.h"
#include "support/field_pixels.h"
#include "support/fixed_clock.h"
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
const std::string kRegisto = "1#57#10.00#ANA#\r\n";
const std::string kCab = std::string(kCabecalhoDiario) + "\r\n";

// The part of `img` inside the field's area.
cv::Mat area(const cv::Mat& img, const CampoTexto& c) {
  const Retangulo& a = c.area;
  return img(cv::Rect(a.esq, a.topo, a.dir - a.esq, a.fundo - a.topo)).clone();
}

// The field of picture `ecra` with `s` said there as a short message.
cv::Mat campo_com(const char* ecra, const CampoTexto& c, const char* s, const cv::Scalar& cor) {
  cv::Mat m = plain_picture(ecra);
  escrever_no_campo(m, s, c, font, cor, Corte::kNenhum);
  return area(m, c);
}

class EstadoNosEcras : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    write_plain_pictures();
    open_main_window();
    write_file(kFicheiroRegisto, kRegisto);
    set_credit_percent(5);
    pty_ = std::make_unique<PtyPort>("COM1", true);
    pty_->answer_status(kStatusReady);
    open_printer_on_com1();
    sondar_impressora();
    pty_->drain();
  }
  void TearDown() override {
    reset_globals();
    pty_.reset();
  }

  // A credit of 20.00 on card 57 (10.00 at 5%: 11.00) with the printer in
  // state `s`; `durante` runs inside the message's two-second wait, if any.
  void creditar_20(const PrinterStatus& s, std::function<void()> durante) {
    pty_->answer_status(s);
    press_amount_key(kit_, kVal2);
    press_amount_key(kit_, kVal0);
    press_amount_key(kit_, kValCreditar, true);
    if (durante) kit_.call(durante);
    numero_cartao = 57;
    CapturedFd err(STDERR_FILENO);
    verificar_cartao();
    consola_ = err.take();
    EXPECT_EQ(kit_.steps_left(), 0u);
  }

  // The credit receipt the terminal prints for that credit, on a printer
  // that is asked nothing.
  std::string recibo_do_credito() {
    recibo_credito(57, "ANA", 2000, 1000, 1100, 100);
    return pty_->drain();
  }

  TempWorkdir dir_{false};
  FixedClock relogio_;
  ScriptedToolkit kit_;
  std::unique_ptr<PtyPort> pty_;
  std::string consola_;
};

struct CasoCredito {
  const char* nome;
  PrinterStatus estado;
  const char* mensagem;  // nullptr: none
  bool imprime;
};

// Every state of the printer: the credit is saved and journaled as always;
// the receipt goes out byte for byte as ever, or not a byte of it; the
// amount screen says why for two seconds; and then REIMPRIMIR, with the
// printer ready, prints the receipt (as a second copy).
TEST_F(EstadoNosEcras, CreditoGuardadoSempreReciboSoQuandoAImpressoraPode) {
  const CasoCredito casos[] = {
      {"ready", kStatusReady, nullptr, true},
      {"near end", kStatusNearEnd, "Papel quase no fim", true},
      {"paper out", kStatusPaperOut, "Impressora sem papel", false},
      {"cover open", kStatusCoverOpen, "Tampa da impressora aberta", false},
      {"error", PrinterStatus{0x1A, 0x52, 0x12}, "Erro na impressora", false},
  };
  for (const CasoCredito& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file(kFicheiroRegisto, kRegisto);
    std::remove(kFicheiroDiario);
    kit_.delays.clear();
    const std::string perguntas = pty_->questions();
    cv::Mat no_ecra;
    creditar_20(c.estado, c.mensagem
                              ? std::function<void()>([&] { no_ecra = area(kit_.last(T), kValorMensagem); })
                              : nullptr);
    EXPECT_EQ(read_file(kFicheiroRegisto), "1#57#11.00#ANA#\r\n");
    EXPECT_NE(read_file(kFicheiroDiario).find(";CREDITO;;57;ANA;20.00;1.00;10.00;11.00;"), std::string::npos);
    EXPECT_EQ(pty_->questions(), perguntas + std::string("\x01\x02\x04", 3));
    const std::string impresso = pty_->drain();
    const std::string recibo = recibo_do_credito();
    ASSERT_FALSE(recibo.empty());
    EXPECT_EQ(impresso, c.imprime ? recibo : "") << transcript::transcribe(impresso);
    EXPECT_EQ(problema_impressora(), nullptr);  // said, then forgotten
    if (c.mensagem == nullptr) {
      EXPECT_EQ(std::count(kit_.delays.begin(), kit_.delays.end(), 2000), 0);
      continue;
    }
    EXPECT_EQ(kit_.delays.back(), 2000);
    EXPECT_TRUE(same_pixels(
        no_ecra, campo_com("valor", kValorMensagem, c.mensagem, c.imprime ? kVermelhoClaro : kVermelho)))
        << "\"" << c.mensagem << "\" is not what the amount screen shows";
    EXPECT_EQ(consola_, c.imprime ? "" : std::string(c.mensagem) + "\n");
    if (c.imprime) continue;

    // The receipt is had once the printer is ready again ("Recibo
    // reimpresso" then for two seconds).
    pty_->answer_status(kStatusReady);
    kit_.idle(1);
    reimprimir();
    const std::string segunda = pty_->drain();
    ASSERT_GT(segunda.size(), recibo.size());
    EXPECT_EQ(segunda.substr(segunda.size() - recibo.size()), recibo);
    EXPECT_NE(transcript::transcribe(segunda).find("2a VIA"), std::string::npos);
  }
}

// A printer that answered nothing at start-up is asked nothing again: the
// credit's receipt is byte for byte what it always was, with no message.
TEST_F(EstadoNosEcras, ImpressoraSemEstadoImprimeComoSempre) {
  pty_->stop_answering();
  esquecer_estado_impressora();
  const std::string antes = pty_->questions();
  EXPECT_EQ(sondar_impressora(), Estado::kSemResposta);
  EXPECT_EQ(pty_->questions(), antes + std::string("\x01\x02\x04", 3));
  press_amount_key(kit_, kVal2);
  press_amount_key(kit_, kVal0);
  press_amount_key(kit_, kValCreditar, true);
  numero_cartao = 57;
  verificar_cartao();
  EXPECT_EQ(kit_.steps_left(), 0u);
  EXPECT_EQ(pty_->questions(), antes + std::string("\x01\x02\x04", 3));
  const std::string impresso = pty_->drain();
  EXPECT_EQ(impresso, recibo_do_credito());
  EXPECT_EQ(read_file(kFicheiroRegisto), "1#57#11.00#ANA#\r\n");
  EXPECT_EQ(std::count(kit_.delays.begin(), kit_.delays.end(), 2000), 0);
  EXPECT_EQ(problema_impressora(), nullptr);
}

// The menu picture with `s` said in red in its message field.
cv::Mat menu_com_mensagem(const char* s) {
  cv::Mat m = plain_picture("modo");
  escrever(m, s, kMenuMensagem.x, kMenuMensagem.y, font, kVermelho);
  return m;
}

const std::string kCredito1 = "1;2026-12-15 18:30:00;CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n";

// REIMPRIMIR, the reversal's second press and FECHO DO DIA make no change
// while the printer cannot print (their printouts could not be had later):
// the menu says why in red for two seconds; nothing is journaled, changed
// or printed. With the printer ready, each goes ahead.
TEST_F(EstadoNosEcras, BotoesDoMenuNaoMudamNadaSemImpressora) {
  const struct {
    const char* nome;
    void (*premir)();
    bool diz_feito;  // says for two seconds that it did its work
  } botoes[] = {
      {"REIMPRIMIR", [] { reimprimir(); }, true},
      {"ESTORNAR",
       [] {
         estornar();  // the question
         estornar();  // the confirmation
       },
       true},
      {"FECHO DO DIA", [] { fecho_do_dia(); }, false},
  };
  const struct {
    PrinterStatus estado;
    const char* mensagem;
  } estados[] = {{kStatusPaperOut, "Impressora sem papel"},
                 {kStatusCoverOpen, "Tampa da impressora aberta"},
                 {PrinterStatus{0x1A, 0x52, 0x12}, "Erro na impressora"}};
  for (const auto& b : botoes) {
    write_file(kFicheiroRegisto, "1#57#11.00#ANA#\r\n");
    for (const auto& e : estados) {
      SCOPED_TRACE(std::string(b.nome) + ": " + e.mensagem);
      write_file(kFicheiroDiario, kCab + kCredito1);
      pty_->answer_status(e.estado);
      bool mostrada = false;
      kit_.call([&] { mostrada = same_pixels(kit_.last(T), menu_com_mensagem(e.mensagem)); });
      b.premir();
      EXPECT_TRUE(mostrada) << "\"" << e.mensagem << "\" is not what the menu shows";
      EXPECT_EQ(kit_.delays.back(), 2000);
      EXPECT_EQ(kit_.steps_left(), 0u);
      EXPECT_EQ(read_file(kFicheiroDiario), kCab + kCredito1);
      EXPECT_EQ(read_file(kFicheiroRegisto), "1#57#11.00#ANA#\r\n");
      EXPECT_EQ(pty_->drain(), "");
    }
    pty_->answer_status(kStatusReady);
    if (b.diz_feito) kit_.idle(1);
    b.premir();
    EXPECT_EQ(kit_.steps_left(), 0u);
    EXPECT_NE(read_file(kFicheiroDiario), kCab + kCredito1);
    EXPECT_NE(pty_->drain(), "");
    EXPECT_EQ(problema_impressora(), nullptr);
  }
}

// The list on a printer out of paper: the list file is written as always,
// nothing is printed, and the menu says why in red after its own message.
TEST_F(EstadoNosEcras, ListaSemPapelEscreveOFicheiroENaoImprime) {
  write_file(kFicheiroRegisto, "Estado#Cartao#Saldo#Nome#\r\n1#7#12.50#ANA#\r\n");
  pty_->answer_status(kStatusPaperOut);
  const Retangulo& l = kMenu[kMenuLista].r;
  const Retangulo& x = kMenu[kMenuSair].r;
  bool mostrada = false;
  kit_.idle(1).click(T, (l.esq + l.dir) / 2, (l.topo + l.fundo) / 2);
  kit_.idle(1);  // "Lista impressa para ficheiro"
  kit_.call([&] { mostrada = same_pixels(kit_.last(T), menu_com_mensagem("Impressora sem papel")); });
  kit_.idle(1).click(T, (x.esq + x.dir) / 2, (x.topo + x.fundo) / 2);
  salto = 0;
  escolha();
  EXPECT_EQ(kit_.steps_left(), 0u);
  EXPECT_TRUE(mostrada);
  EXPECT_EQ(pty_->drain(), "");
  EXPECT_NE(read_file(kFicheiroLista).find("Total de saldo:    12.50 euros\r\n"), std::string::npos);
  EXPECT_EQ(problema_impressora(), nullptr);
}

}  // namespace
