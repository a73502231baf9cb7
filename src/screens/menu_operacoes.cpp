#include "screens/menu_operacoes.h"

#include <cstdio>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/clock.h"
#include "platform/toolkit.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "register/armazem.h"
#include "register/dinheiro.h"
#include "register/fecho.h"
#include "screens/anterior.h"
#include "screens/recibos.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

// How long a reversal or a day close waits for its second press.
constexpr long long kPrazoConfirmarMs = 5000;

long long agora_ms() { return wallclock::calls().monotonic_ms(); }

// A message in the menu's message place for two seconds, then the menu
// picture again.
void dizer(const char* s, const cv::Scalar& cor) {
  carregar_frame(kImgModo);
  mensagem_breve(s, kMenuMensagem, cor);
  carregar_frame(kImgModo);
}

// A journal line the register did not take: why, in red.
void dizer_nao_anotado(const Feito& f) {
  if (f.r == Resposta::kErroDiario) {
    std::fprintf(stderr, "Erro ao gravar o diario de operacoes (erro %d)\n", f.erro);
    std::fflush(stderr);
    dizer(kMsgErroDiario, kVermelho);
  } else {
    dizer(f.r == Resposta::kSemLigacao ? kMsgSemLigacao : texto_resposta(f.r), kVermelho);
  }
}

// A read of the register in use failed: the server gone, or `porque`.
void dizer_erro_de_leitura(const char* porque) {
  dizer(armazem_em_uso().sem_ligacao() ? kMsgSemLigacao : porque, kVermelho);
}

// A change whose printout could not be printed later (the day close, a
// reversal) or that is nothing but its printout (a reprint) is not made
// while the printer cannot print: says why in red and returns false.
bool impressora_pode_imprimir() {
  const Estado e = estado_impressora();
  if (!impede_impressao(e)) return true;
  dizer(mensagem_estado(e), kVermelho);
  return false;
}

// After a printout: the printer's failure, if any, for two seconds.
void depois_de_imprimir() {
  avisar_impressora(kMenuMensagem);
  carregar_frame(kImgModo);
}

// A question on the menu's message field: what would be done, then how to
// confirm it, in red in the small font.
void perguntar(const std::string& pergunta, const char* como_confirmar) {
  carregar_frame(kImgModo);
  // The amount and the card can make the first line long: it is drawn
  // smaller then, never cut.
  escrever_no_campo(frame, pergunta.c_str(), kMenuPergunta, font_mini, kVermelho, Corte::kNenhum);
  escrever_no_campo(frame, como_confirmar, kMenuConfirmar, font_mini, kVermelho, Corte::kNenhum);
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, frame);
}

void perguntar(const Movimento& o) {
  perguntar(std::string("ESTORNAR ") + nome_operacao(o.op) + " " + texto_euros(o.montante.value_or(0)) +
                ", cartao " + std::to_string(o.cartao) + "?",
            kMsgConfirmarEstorno);
}

}  // namespace

void reimprimir() {
  if (!contar_anterior(kImgModo, kMenuMensagem)) return;
  Armazem& a = armazem_em_uso();
  Movimento original;
  bool achado = false;
  if (!a.ultimo_recibo(&original, &achado)) {
    dizer_erro_de_leitura("Erro ao ler o diario");
    return;
  }
  if (!achado) {
    dizer("Sem recibo para reimprimir", kVermelho);
    return;
  }
  // A reversed operation's copy shows balances the card no longer has: it
  // says it was reversed.
  long estorno = 0;
  if (!a.estorno_de(original.numero, &estorno)) {
    dizer_erro_de_leitura("Erro ao ler o diario");
    return;
  }
  if (!impressora_pode_imprimir()) return;
  const Feito f = a.anotar(novo_op_id(), Operacao::kReimpressao, &original);
  if (f.r != Resposta::kOk) {
    dizer_nao_anotado(f);
    return;
  }
  comecar_impressao();
  recibo_segunda_via(original, estorno);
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
  Armazem& a = armazem_em_uso();
  const bool confirmacao = estorno_a_confirmar != 0 && agora_ms() <= estorno_prazo_ms;
  const long pedido = estorno_a_confirmar;
  estorno_a_confirmar = 0;
  // Told first: the change in doubt may be the very one to reverse.
  if (!contar_anterior(kImgModo, kMenuMensagem)) return;
  Movimento original;
  Recusa r = Recusa::kNenhuma;
  const Resposta pergunta = a.preparar_estorno(&original, &r);
  if (pergunta != Resposta::kOk) {
    dizer(pergunta == Resposta::kSemLigacao ? kMsgSemLigacao : texto_resposta(pergunta), kVermelho);
    return;
  }
  if (r != Recusa::kNenhuma) {
    dizer(texto_recusa(r), kVermelho);
    return;
  }
  if (!confirmacao || original.numero != pedido) {
    // First press (or the journal moved on since the question): ask.
    perguntar(original);
    estorno_a_confirmar = original.numero;
    estorno_prazo_ms = agora_ms() + kPrazoConfirmarMs;
    return;
  }
  if (!impressora_pode_imprimir()) return;
  Movimento e;
  const Feito f = a.fazer_estorno(novo_op_id(), original, &r, &e);
  if (f.r == Resposta::kRecusado) {
    dizer(texto_recusa(r), kVermelho);
    return;
  }
  if (f.r != Resposta::kOk) {
    dizer(f.r == Resposta::kSemLigacao ? kMsgSemLigacao : texto_resposta(f.r), kVermelho);
    return;
  }
  carregar_frame(kImgModo);
  comecar_impressao();
  recibo_estorno(e);
  depois_de_imprimir();
}

void gaveta() {
  if (!contar_anterior(kImgModo, kMenuMensagem)) return;
  const Feito f = armazem_em_uso().anotar(novo_op_id(), Operacao::kGaveta, nullptr);
  if (f.r != Resposta::kOk) {
    dizer_nao_anotado(f);
    return;
  }
  abrir_gaveta();
  depois_de_imprimir();
}

void pedir_fecho() {
  const bool confirmacao = fecho_a_confirmar != 0 && agora_ms() <= fecho_prazo_ms;
  fecho_a_confirmar = 0;
  if (!confirmacao) {
    perguntar(kMsgPerguntaFecho, kMsgConfirmarFecho);
    fecho_a_confirmar = 1;
    fecho_prazo_ms = agora_ms() + kPrazoConfirmarMs;
    return;
  }
  carregar_frame(kImgModo);
  fecho_do_dia();
}

void esquecer_fecho(bool outro_botao) {
  if (fecho_a_confirmar == 0) return;
  if (!outro_botao && agora_ms() <= fecho_prazo_ms) return;
  fecho_a_confirmar = 0;
  carregar_frame(kImgModo);
  tk::show(kJanelaPrincipal, frame);
}

void fecho_do_dia() {
  if (!contar_anterior(kImgModo, kMenuMensagem)) return;
  Armazem& a = armazem_em_uso();
  std::vector<Movimento> periodo, loja;
  std::int64_t total = 0;
  long cartoes = 0;
  const std::string balcao = a.balcao_partilhado();
  // Both periods are read before FECHO is journaled, so that neither holds it.
  if (!a.periodo(&periodo) || (!balcao.empty() && !a.periodo_loja(&loja))) {
    dizer_erro_de_leitura("Erro ao ler o diario");
    return;
  }
  if (!a.saldos(&total, &cartoes)) {
    dizer_erro_de_leitura(kMsgErroLeitura);
    return;
  }
  if (!impressora_pode_imprimir()) return;
  const Feito f = a.anotar(novo_op_id(), Operacao::kFecho, nullptr);
  if (f.r != Resposta::kOk) {
    dizer_nao_anotado(f);
    return;
  }
  comecar_impressao();
  if (balcao.empty()) {
    recibo_fecho(resumir_periodo(periodo), total, cartoes);
  } else {
    recibo_fecho_loja(balcao, resumir_periodo(periodo), resumir_periodo(loja), total, cartoes);
  }
  depois_de_imprimir();
}
