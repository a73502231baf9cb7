#include "screens/valor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "recibos/recibos.h"
#include "register/armazem.h"
#include "register/dinheiro.h"
#include "screens/aviso_impressora.h"
#include "screens/falha.h"
#include "screens/historico.h"
#include "screens/paragem.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

void esvaziar_entrada() {
  std::memset(cartao, 0, sizeof cartao);
  std::memset(text, 0, sizeof text);
}

// Reloads the amount screen with the balance (at its post-clear place) and
// the card number.
void redesenhar_valor() {
  carregar_frame(kImgValor);
  std::snprintf(texto_valor, sizeof texto_valor, "%s", texto_euros(valor_lido).c_str());
  escrever_no_campo(frame, texto_valor, kValorSaldo2, font, kLaranja, Corte::kNenhum);
  std::snprintf(texto_valor, sizeof texto_valor, "%d", numero_cartao);
  escrever_no_campo(frame, texto_valor, kValorCartao, font, kLaranja, Corte::kNenhum);
}

// Says `s` in red in the amount screen's message field for two seconds.
void dizer(const char* s) { mensagem_breve(s, kValorMensagem, kVermelho); }

// Whether a change was made; when not, the screen says why for two
// seconds (dizer_falha), and nothing was saved or printed.
bool feito(const Feito& f) {
  if (f.r == Resposta::kOk) return true;
  dizer_falha(f, dizer);
  return false;
}

// The shortfall of a payment, if any, in red in the message field for
// kFaltaCobrarMs; the field is then wiped for what the printer may say.
void dizer_falta_cobrar(std::int64_t montante, const Feito& f) {
  std::string dito = texto_falta_cobrar(montante, f.antes, f.depois);
  if (dito.empty()) return;
  const CampoTexto& c = kValorMensagem;
  if (!cabe(dito, escala_minima(font), font.espessura, c.x, c.y, c.area))
    dito = texto_falta_cobrar(montante, f.antes, f.depois, true);
  const cv::Vec3b fundo = cor_do_campo(frame, c.area);
  mensagem_por(dito.c_str(), c, kVermelho, kFaltaCobrarMs);
  limpar_campo(frame, c.area, fundo);
}

// The amount's own keys: a digit or the point appended (half a euro is
// typed ". 5"), LIMPAR a fresh amount on a fresh picture. *n counts the
// characters typed.
void premir_teclas(int* n) {
  premir_digito(&kValor[kVal0], n, kMaxCaracteresValor);
  if (acerta(kValor[kValPonto].r, mouse_x, mouse_y)) {
    if (*n < kMaxCaracteresValor) cartao[(*n)++] = '.';
    mouse_x = mouse_y = flag_mouse = 0;
  }
  if (acerta(kValor[kValLimpar].r, mouse_x, mouse_y)) {
    esvaziar_entrada();
    *n = 0;
    mouse_x = mouse_y = 0;
    redesenhar_valor();
    flag_mouse = 0;
  }
}

// What a press asks of the card, if anything.
enum class Pedido { kNenhum, kCreditar, kPagar, kAnular };

// The operation the stored press asks for.
Pedido pedido() {
  if (acerta(kValor[kValCreditar].r, mouse_x, mouse_y)) return Pedido::kCreditar;
  if (acerta(kValor[kValPagar].r, mouse_x, mouse_y)) return Pedido::kPagar;
  if (acerta(kValor[kValAnular].r, mouse_x, mouse_y)) return Pedido::kAnular;
  return Pedido::kNenhum;
}

// The share of `cnt` credited as operation `op_id`, and its receipt. False
// when the screen stays for a fresh amount: the balance would pass what it
// holds, so the credit is refused, nothing written, nothing printed.
bool creditar(const std::string& op_id, std::int64_t cnt) {
  const std::int64_t creditado = parte_creditada(cnt, percentagem_ppm);
  Armazem& a = armazem_em_uso();
  const Feito f = a.creditar(op_id, numero_cartao, cnt, creditado);
  parar_se_preciso(a);
  if (f.r == Resposta::kAcimaDoMaximo) {
    mouse_x = mouse_y = 0;
    dizer("Saldo maximo excedido");
    return false;
  }
  if (feito(f)) {
    comecar_impressao();
    recibo_credito(numero_cartao, nome_cliente.c_str(), cnt, f.antes, f.depois, creditado);
    avisar_impressora(kValorMensagem);
  }
  return true;
}

// `cnt` paid from the card as operation `op_id`, and its receipt.
void pagar(const std::string& op_id, std::int64_t cnt) {
  Armazem& a = armazem_em_uso();
  const Feito f = a.pagar(op_id, numero_cartao, cnt);
  parar_se_preciso(a);
  if (feito(f)) {
    comecar_impressao();
    recibo_pagamento(numero_cartao, nome_cliente.c_str(), cnt, f.antes, f.depois);
    // What the balance did not cover is kept nowhere: the cashier must
    // be told to collect it before the screen goes.
    dizer_falta_cobrar(cnt, f);
    avisar_impressora(kValorMensagem);
  }
}

// The card annulled as operation `op_id`, and its receipt.
void anular(const std::string& op_id) {
  Armazem& a = armazem_em_uso();
  const Feito f = a.anular(op_id, numero_cartao);
  parar_se_preciso(a);
  if (feito(f)) {
    comecar_impressao();
    recibo_anulacao(numero_cartao, nome_cliente.c_str());
    avisar_impressora(kValorMensagem);
  }
}

// Does `p` with the amount `cnt`. The operation's identity is made before
// the change is sent; the receipt prints the balances the register gave
// back. A printer that cannot print (out of paper, cover open) holds the
// receipt back, not the change: REIMPRIMIR prints it later. False when the
// screen stays (creditar).
bool fazer(Pedido p, std::int64_t cnt) {
  const std::string op_id = novo_op_id();
  switch (p) {
    case Pedido::kCreditar:
      return creditar(op_id, cnt);
    case Pedido::kPagar:
      pagar(op_id, cnt);
      break;
    default:
      anular(op_id);
      break;
  }
  return true;
}

}  // namespace

std::string texto_falta_cobrar(std::int64_t montante, std::int64_t antes, std::int64_t depois, bool curto) {
  const std::int64_t pago = antes - depois;
  const std::int64_t falta = montante - pago;
  if (falta <= 0) return "";
  if (curto) return "Falta cobrar " + texto_euros(falta);
  return "Pago " + texto_euros(pago) + " de " + texto_euros(montante) + ": falta cobrar " +
         texto_euros(falta);
}

void introd_valor() {
  esvaziar_entrada();
  int n = 0;
  int ok = 0;
  Sobreposicao montante, nome;
  while (ok == 0) {
    comecar_volta_teclado(&montante, kValorMontante, false);
    nome.desenhar(frame, nome_cliente.c_str(), kValorNome, font_mini, kPreto, Corte::kReticencias);

    premir_teclas(&n);
    if (acerta(kValor[kValCancelar].r, mouse_x, mouse_y)) {
      carregar_frame(kImgTeclado);
      esvaziar_entrada();
      n = 0;
      mouse_x = mouse_y = flag_mouse = 0;
      ok = 1;
    }

    if (acerta(kValor[kValHistorico].r, mouse_x, mouse_y)) {
      // Over the amount screen, which is just as it was when it closes.
      mouse_x = mouse_y = flag_mouse = 0;
      mostrar_historico(numero_cartao, nome_cliente);
      continue;
    }

    const Pedido p = pedido();
    if (p == Pedido::kNenhum) {
      if (ok == 0) mostrar_entrada(&montante, kValorMontante);
      continue;
    }
    text[n] = '\0';
    if (!fazer(p, ler_centimos(text))) {
      // Refused with the screen staying: it starts a fresh amount.
      esvaziar_entrada();
      n = 0;
      redesenhar_valor();
      flag_mouse = 0;
      continue;
    }
    carregar_frame(kImgTeclado);
    esvaziar_entrada();
    n = 0;
    mouse_x = mouse_y = flag_mouse = 0;
    ok = 1;
  }
}
