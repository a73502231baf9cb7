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

// Whether a change was made; when not, the screen says why for two
// seconds, and nothing was saved or printed.
bool feito(const Feito& f) {
  switch (f.r) {
    case Resposta::kOk:
      return true;
    case Resposta::kErroDiario:
      std::fprintf(stderr, "Erro ao gravar o diario de operacoes (erro %d)\n", f.erro);
      std::fflush(stderr);
      mensagem_breve(kMsgErroDiario, kValorMensagem, kVermelho);
      break;
    case Resposta::kErroLeitura:
      mensagem_breve("Erro ao ler: nada foi alterado", kValorMensagem, kVermelho);
      break;
    case Resposta::kErroGravacao:
      mensagem_breve("Erro ao gravar: nada foi alterado", kValorMensagem, kVermelho);
      break;
    case Resposta::kSemLigacao:
      mensagem_breve(kMsgSemLigacao, kValorMensagem, kVermelho);
      break;
    default:
      mensagem_breve(texto_resposta(f.r), kValorMensagem, kVermelho);
      break;
  }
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
    tk::wait_key(2);
    tk::set_fullscreen(kJanelaPrincipal);
    tk::show(kJanelaPrincipal, frame);
    std::memcpy(text, cartao, sizeof text - 1);
    montante.desenhar(frame, text, kValorMontante, font, kLaranja, Corte::kNenhum);
    nome.desenhar(frame, nome_cliente.c_str(), kValorNome, font_mini, kPreto, Corte::kReticencias);

    premir_digito(&kValor[kVal0], &n, kMaxCaracteresValor);  // half a euro is typed ". 5"
    if (acerta(kValor[kValPonto].r, mouse_x, mouse_y)) {
      if (n < kMaxCaracteresValor) cartao[n++] = '.';
      mouse_x = mouse_y = flag_mouse = 0;
    }
    if (acerta(kValor[kValLimpar].r, mouse_x, mouse_y)) {
      esvaziar_entrada();
      n = 0;
      mouse_x = mouse_y = 0;
      redesenhar_valor();
      flag_mouse = 0;
    }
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

    const bool creditar = acerta(kValor[kValCreditar].r, mouse_x, mouse_y);
    const bool pagar = !creditar && acerta(kValor[kValPagar].r, mouse_x, mouse_y);
    const bool anular = !creditar && !pagar && acerta(kValor[kValAnular].r, mouse_x, mouse_y);
    if (!creditar && !pagar && !anular) {
      if (ok == 0) {
        // Show a press's effect now rather than at the next pass.
        std::memcpy(text, cartao, sizeof text - 1);
        montante.desenhar(frame, text, kValorMontante, font, kLaranja, Corte::kNenhum);
        tk::show(kJanelaPrincipal, frame);
      }
      continue;
    }

    text[n] = '\0';
    const std::int64_t cnt = ler_centimos(text);
    Armazem& a = armazem_em_uso();
    // The operation's identity is made before the change is sent; the
    // receipt prints the balances the register gave back. A printer that
    // cannot print (out of paper, cover open) holds the receipt back, not
    // the change: REIMPRIMIR prints it later.
    const std::string op_id = novo_op_id();
    if (creditar) {
      const std::int64_t creditado = parte_creditada(cnt, percentagem_ppm);
      const Feito f = a.creditar(op_id, numero_cartao, cnt, creditado);
      parar_se_preciso(a);
      if (f.r == Resposta::kAcimaDoMaximo) {
        // Beyond what a balance holds: refused, nothing written, nothing
        // printed; the screen starts a fresh amount.
        mouse_x = mouse_y = 0;
        mensagem_breve("Saldo maximo excedido", kValorMensagem, kVermelho);
        esvaziar_entrada();
        n = 0;
        redesenhar_valor();
        flag_mouse = 0;
        continue;
      }
      if (feito(f)) {
        comecar_impressao();
        recibo_credito(numero_cartao, nome_cliente.c_str(), cnt, f.antes, f.depois, creditado);
        avisar_impressora(kValorMensagem);
      }
    } else if (pagar) {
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
    } else {
      const Feito f = a.anular(op_id, numero_cartao);
      parar_se_preciso(a);
      if (feito(f)) {
        comecar_impressao();
        recibo_anulacao(numero_cartao, nome_cliente.c_str());
        avisar_impressora(kValorMensagem);
      }
    }
    carregar_frame(kImgTeclado);
    esvaziar_entrada();
    n = 0;
    mouse_x = mouse_y = flag_mouse = 0;
    ok = 1;
  }
}
