#include "screens/menu_operacoes.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "funcoes.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/toolkit.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "recibos/recibos.h"
#include "register/armazem.h"
#include "register/dinheiro.h"
#include "register/fecho.h"
#include "screens/anterior.h"
#include "screens/aviso_impressora.h"
#include "screens/falha.h"
#include "screens/paragem.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

// How long a reversal or a day close waits for its second press.
constexpr long long kPrazoConfirmarMs = 5000;

// The question a first press asked, waiting for its second press
// (repor_menu_operacoes puts them back).
long estorno_a_confirmar = 0;    // journal number the reversal button asked about; 0 none
long long estorno_prazo_ms = 0;  // monotonic ms until which a second press confirms it
int fecho_a_confirmar = 0;       // 1 while the day close button waits for its second press
long long fecho_prazo_ms = 0;    // monotonic ms until which a second press closes the day

long long agora_ms() { return wallclock::calls().monotonic_ms(); }

// The menu picture loaded and put on show at once: a press stored while a
// message was on show then acts on the plain menu, never under the message
// of the button before.
void menu_limpo() {
  carregar_frame(kImgModo);
  tk::show(kJanelaPrincipal, frame);
}

// A message in the menu's message place for two seconds, then the menu
// picture again.
void dizer(const char* s, const cv::Scalar& cor) {
  carregar_frame(kImgModo);
  mensagem_breve(s, kMenuMensagem, cor);
  menu_limpo();
}

// A refusal: dizer in red.
void dizer_recusa(const char* s) { dizer(s, kVermelho); }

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

// After a printout: the printer's failure, if any, for two seconds; then
// `feito` (nullptr: nothing), the word that the button did its work, in the
// light red of the menu's notices for two seconds. A printout the printer
// failed or held back (all but paper near its end) did not do the work of
// a button that is nothing but its printout: `feito` is said then only
// `sem_impressora_tambem` (the change is made whatever the printer did).
void depois_de_imprimir(const char* feito = nullptr, bool sem_impressora_tambem = false) {
  const char* problema = problema_impressora();
  const bool impresso = problema == nullptr || std::strcmp(problema, kPapelQuaseNoFim) == 0;
  avisar_impressora(kMenuMensagem);
  if (feito != nullptr && (impresso || sem_impressora_tambem)) {
    dizer(feito, kVermelhoClaro);
  } else {
    menu_limpo();
  }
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

void perguntar(const Movimento& o) { perguntar(pergunta_estorno(o), kMsgConfirmarEstorno); }

}  // namespace

std::string pergunta_estorno(const Movimento& o) {
  // What the reversal moves is what the operation moved, the other way: a
  // credit's share comes off the card, a payment's taken part goes back.
  const std::int64_t movido = o.depois.value_or(0) - o.antes.value_or(0);
  const bool devolver = o.op == Operacao::kPagamento;
  const std::string euros = texto_euros(movido < 0 ? -movido : movido) + " Euros";
  const std::string inicio =
      (devolver ? "Devolver " + euros + " ao cartao " : "Retirar " + euros + " do cartao ") +
      std::to_string(o.cartao) + " (";
  const std::string nome = charset::to_utf8(o.nome);
  const auto cabe_no_campo = [](const std::string& s) {
    return cabe(s, escala_minima(font_mini), font_mini.espessura, kMenuPergunta.x, kMenuPergunta.y,
                kMenuPergunta.area);
  };
  std::string pergunta = inicio + nome + ")?";
  if (cabe_no_campo(pergunta)) return pergunta;
  // A name too long for the line even in small print is cut, between two
  // of its characters: the amount and the card, which the question is
  // about, stay whole, and so does its end.
  std::u32string letras = charset::decode(nome);
  while (!letras.empty()) {
    letras.pop_back();
    pergunta = inicio + charset::utf8(letras) + "...)?";
    if (cabe_no_campo(pergunta)) return pergunta;
  }
  return inicio + "...)?";
}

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
  // A transfer's receipt is made of its two lines: the old card's first.
  Movimento par;
  if (original.op == Operacao::kTransferencia) {
    bool tem_par = false;
    if (!a.movimento(original.refere, &par, &tem_par)) {
      dizer_erro_de_leitura("Erro ao ler o diario");
      return;
    }
    if (!tem_par) {
      dizer("Sem recibo para reimprimir", kVermelho);
      return;
    }
    if (par.numero < original.numero) std::swap(par, original);
  }
  // A reversed operation's copy shows balances the card no longer has: it
  // says it was reversed.
  long estorno = 0;
  if (original.op != Operacao::kTransferencia && !a.estorno_de(original.numero, &estorno)) {
    dizer_erro_de_leitura("Erro ao ler o diario");
    return;
  }
  if (!impressora_pode_imprimir()) return;
  const Feito f = a.anotar(novo_op_id(), Operacao::kReimpressao, &original);
  if (f.r != Resposta::kOk) {
    dizer_falha(f, dizer_recusa);
    return;
  }
  comecar_impressao();
  if (original.op == Operacao::kTransferencia) {
    recibo_segunda_via_transferencia(original, par);
  } else {
    recibo_segunda_via(original, estorno);
  }
  depois_de_imprimir("Recibo reimpresso");
}

void esquecer_estorno(bool outro_botao) {
  if (estorno_a_confirmar == 0) return;
  if (!outro_botao && agora_ms() <= estorno_prazo_ms) return;
  estorno_a_confirmar = 0;
  carregar_frame(kImgModo);
  tk::show(kJanelaPrincipal, frame);
}

long estorno_pedido() { return estorno_a_confirmar; }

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
  parar_se_preciso(a);
  if (pergunta != Resposta::kOk) {
    dizer(texto_falha(pergunta), kVermelho);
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
  parar_se_preciso(a);
  if (f.r == Resposta::kRecusado) {
    dizer(texto_recusa(r), kVermelho);
    return;
  }
  if (f.r != Resposta::kOk) {
    dizer_falha(f, dizer_recusa);
    return;
  }
  carregar_frame(kImgModo);
  comecar_impressao();
  recibo_estorno(e);
  depois_de_imprimir("Estorno feito", true);
}

void gaveta() {
  if (!contar_anterior(kImgModo, kMenuMensagem)) return;
  const Feito f = armazem_em_uso().anotar(novo_op_id(), Operacao::kGaveta, nullptr);
  if (f.r != Resposta::kOk) {
    dizer_falha(f, dizer_recusa);
    return;
  }
  abrir_gaveta();
  depois_de_imprimir("Gaveta aberta");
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

void repor_menu_operacoes() {
  estorno_a_confirmar = 0;
  estorno_prazo_ms = 0;
  fecho_a_confirmar = 0;
  fecho_prazo_ms = 0;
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
    parar_se_preciso(a);
    dizer_erro_de_leitura(kMsgErroLeitura);
    return;
  }
  if (!impressora_pode_imprimir()) return;
  const Feito f = a.anotar(novo_op_id(), Operacao::kFecho, nullptr);
  if (f.r != Resposta::kOk) {
    dizer_falha(f, dizer_recusa);
    return;
  }
  comecar_impressao();
  if (balcao.empty()) {
    recibo_fecho(resumir_periodo(periodo), total, cartoes, f.selo);
  } else {
    recibo_fecho_loja(balcao, resumir_periodo(periodo), resumir_periodo(loja), total, cartoes, f.selo);
  }
  depois_de_imprimir();
}
