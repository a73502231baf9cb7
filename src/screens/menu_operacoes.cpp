#include "screens/menu_operacoes.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/clock.h"
#include "platform/toolkit.h"
#include "printer/comandos.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/estorno.h"
#include "register/fecho.h"
#include "screens/recibos.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

// How long a reversal waits for its second press.
constexpr long long kPrazoEstornoMs = 5000;

long long agora_ms() { return wallclock::calls().monotonic_ms(); }

// A message in the menu's message place for two seconds, then the menu
// picture again.
void dizer(const char* s, const cv::Scalar& cor) {
  carregar_frame(kImgModo);
  mensagem_breve(s, kMenuMensagem, cor);
  carregar_frame(kImgModo);
}

void dizer_erro_diario() {
  std::fprintf(stderr, "Erro ao gravar o diario de operacoes (erro %d)\n", errno);
  std::fflush(stderr);
  dizer(kMsgErroDiario, kVermelho);
}

// After a printout: the printer's failure, if any, for two seconds.
void depois_de_imprimir() {
  avisar_impressora(kMenuMensagem);
  carregar_frame(kImgModo);
}

void perguntar(const Movimento& o) {
  carregar_frame(kImgModo);
  const std::string a = std::string("ESTORNAR ") + nome_operacao(o.op) + " " + texto_euros(o.montante.value_or(0)) +
                        ", cartao " + std::to_string(o.cartao) + "?";
  // The amount and the card can make the first line long: it is drawn
  // smaller then, never cut.
  escrever_no_campo(frame, a.c_str(), kMenuPergunta, font_mini, kVermelho, Corte::kNenhum);
  escrever_no_campo(frame, kMsgConfirmarEstorno, kMenuConfirmar, font_mini, kVermelho, Corte::kNenhum);
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, frame);
}

}  // namespace

void reimprimir() {
  Movimento original;
  bool achado = false;
  const bool lido = percorrer_diario([&](const Movimento& m) {
    if (m.op != Operacao::kCredito && m.op != Operacao::kPagamento && m.op != Operacao::kAnulacao) return true;
    original = m;
    achado = true;
    return false;
  });
  if (!lido) {
    dizer("Erro ao ler o diario", kVermelho);
    return;
  }
  if (!achado) {
    dizer("Sem recibo para reimprimir", kVermelho);
    return;
  }
  Movimento m;
  m.op = Operacao::kReimpressao;
  m.refere = original.numero;
  m.cartao = original.cartao;
  m.nome = original.nome;
  if (!acrescentar_ao_diario(&m)) {
    dizer_erro_diario();
    return;
  }
  recibo_segunda_via(original);
  depois_de_imprimir();
}

void esquecer_estorno(bool outro_botao) {
  if (estorno_a_confirmar == 0) return;
  if (!outro_botao && agora_ms() <= estorno_prazo_ms) return;
  estorno_a_confirmar = 0;
  carregar_frame(kImgModo);
  tk::show(kJanelaPrincipal, frame);
}

void estornar() {
  const bool confirmacao = estorno_a_confirmar != 0 && agora_ms() <= estorno_prazo_ms;
  const long pedido = estorno_a_confirmar;
  estorno_a_confirmar = 0;
  Movimento original;
  Recusa r = escolher_estorno(&original);
  if (r == Recusa::kNenhuma) r = verificar_estorno(original);
  if (r != Recusa::kNenhuma) {
    dizer(texto_recusa(r), kVermelho);
    return;
  }
  if (!confirmacao || original.numero != pedido) {
    // First press (or the journal moved on since the question): ask.
    perguntar(original);
    estorno_a_confirmar = original.numero;
    estorno_prazo_ms = agora_ms() + kPrazoEstornoMs;
    return;
  }
  Movimento e;
  r = aplicar_estorno(original, &e);
  if (r != Recusa::kNenhuma) {
    dizer(texto_recusa(r), kVermelho);
    return;
  }
  carregar_frame(kImgModo);
  recibo_estorno(e);
  depois_de_imprimir();
}

void gaveta() {
  Movimento m;
  m.op = Operacao::kGaveta;
  if (!acrescentar_ao_diario(&m)) {
    dizer_erro_diario();
    return;
  }
  abrir_gaveta();
  depois_de_imprimir();
}

void fecho_do_dia() {
  std::vector<Movimento> periodo;
  std::int64_t total = 0;
  long cartoes = 0;
  if (!periodo_atual(&periodo)) {
    dizer("Erro ao ler o diario", kVermelho);
    return;
  }
  if (!saldos_ativos(&total, &cartoes)) {
    dizer(kMsgErroLeitura, kVermelho);
    return;
  }
  Movimento m;
  m.op = Operacao::kFecho;
  if (!acrescentar_ao_diario(&m)) {
    dizer_erro_diario();
    return;
  }
  recibo_fecho(resumir_periodo(periodo), total, cartoes);
  depois_de_imprimir();
}
