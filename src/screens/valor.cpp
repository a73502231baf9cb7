#include "screens/valor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/registo.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"
#include "screens/historico.h"
#include "screens/recibos.h"
#include "screens/verificacao.h"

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

// The card's record with its new status and balance. Whatever a hand edit
// left after the name's "#" on the old line stays after it.
std::string linha_do_cartao(char estado, std::int64_t saldo) {
  return linha_registo(estado, numero_cartao, texto_euros(saldo), nome_cliente, cauda_registo(texto));
}

// Writes the card's new line, journals `m` and finishes the pass: the
// journal line is on disk before the commit begins, and taken back if the
// commit fails. On failure the screen says so for two seconds.
bool gravar(const std::string& linha, Movimento* m) {
  escrever_linha(temp, linha);
  if (!acrescentar_ao_diario(m)) {
    const int erro = errno;
    close_register_pass();
    flag_atraso = 1;
    std::fprintf(stderr, "Erro ao gravar o diario de operacoes (erro %d)\n", erro);
    std::fflush(stderr);
    mensagem_breve(kMsgErroDiario, kValorMensagem, kVermelho);
    return false;
  }
  if (concluir_passe()) return true;
  retirar_do_diario();
  mensagem_breve(
      erro_leitura_passe() != 0 ? "Erro ao ler: nada foi alterado" : "Erro ao gravar: nada foi alterado",
      kValorMensagem, kVermelho);
  return false;
}

Movimento movimento(Operacao op, std::int64_t antes, std::int64_t depois) {
  Movimento m;
  m.op = op;
  m.cartao = numero_cartao;
  m.nome = nome_cliente;
  m.antes = antes;
  m.depois = depois;
  return m;
}

}  // namespace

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
      flag_atraso = 1;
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
    if (creditar) {
      const std::int64_t creditado = parte_creditada(cnt, percentagem_ppm);
      const std::int64_t novo = valor_lido + creditado;
      if (novo > kSaldoMaximo) {
        // Beyond what the register's balance field holds: refuse, write
        // nothing, print nothing; the screen starts a fresh amount.
        mouse_x = mouse_y = 0;
        mensagem_breve("Saldo maximo excedido", kValorMensagem, kVermelho);
        esvaziar_entrada();
        n = 0;
        redesenhar_valor();
        flag_mouse = 0;
        continue;
      }
      Movimento m = movimento(Operacao::kCredito, valor_lido, novo);
      m.montante = cnt;
      m.creditado = creditado;
      if (gravar(linha_do_cartao('1', novo), &m)) {
        recibo_credito(numero_cartao, nome_cliente.c_str(), cnt, valor_lido, novo, creditado);
        avisar_impressora(kValorMensagem);
      }
    } else if (pagar) {
      std::int64_t sub = valor_lido - cnt;
      if (sub < 0) sub = 0;  // the shortfall is neither recorded nor printed
      Movimento m = movimento(Operacao::kPagamento, valor_lido, sub);
      m.montante = cnt;
      if (gravar(linha_do_cartao('1', sub), &m)) {
        recibo_pagamento(numero_cartao, nome_cliente.c_str(), cnt, valor_lido, sub);
        avisar_impressora(kValorMensagem);
      }
    } else {
      Movimento m = movimento(Operacao::kAnulacao, valor_lido, valor_lido);
      if (gravar(linha_do_cartao('0', valor_lido), &m)) {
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
