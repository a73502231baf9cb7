#include "screens/transferir.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "funcoes.h"
#include "platform/clock.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "recibos/recibos.h"
#include "register/armazem.h"
#include "register/dinheiro.h"
#include "screens/anterior.h"
#include "screens/aviso_impressora.h"
#include "screens/entrada_cartao.h"
#include "screens/falha.h"
#include "screens/paragem.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

// How long the question waits for its second OK, as the menu's questions.
constexpr long long kPrazoConfirmarMs = 5000;

long long agora_ms() { return wallclock::calls().monotonic_ms(); }

void limpar_cliques() { mouse_x = mouse_y = flag_mouse = 0; }

// `s` in red in the keypad's message field for two seconds.
void dizer(const char* s) {
  carregar_frame(kImgTeclado);
  mensagem_breve(s, kTecladoMensagem, kVermelho);
  carregar_frame(kImgTeclado);
  limpar_cliques();
}

// The keypad with `pergunta` in its message field, until a number is
// confirmed with OK (true, *numero) or the screen is left with VOLTAR or
// SAIR (false). PROCURAR finds a customer's card number by name, as on the
// card entry.
bool pedir_numero(const char* pergunta, int* numero) {
  limpar_cliques();
  carregar_frame(kImgTeclado);
  std::memset(cartao, 0, 10);
  int i = 0;
  Sobreposicao rotulo, digitos;
  for (;;) {
    // Drawn before the picture is shown: the question and each digit
    // appear as soon as they change.
    rotulo.desenhar(frame, pergunta, kTecladoMensagem, font, kLaranja, Corte::kNenhum);
    desenhar_entrada(&digitos, kTecladoNumero);
    tk::set_fullscreen(kJanelaPrincipal);
    tk::show(kJanelaPrincipal, frame);
    tk::wait_key(2);

    if (acerta(kTeclado[kTecProcurar].r, mouse_x, mouse_y)) {
      procurar_por_nome();
      std::memset(cartao, 0, 10);
      i = 0;
      carregar_frame(kImgTeclado);
      limpar_cliques();
    }
    if (acerta(kTeclado[kTecSair].r, mouse_x, mouse_y) || acerta(kTeclado[kTecVoltar].r, mouse_x, mouse_y)) {
      std::memset(cartao, 0, 10);
      limpar_cliques();
      return false;
    }
    premir_digito(&kTeclado[kTec0], &i, kMaxDigitosCartao);
    if (acerta(kTeclado[kTecLimpar].r, mouse_x, mouse_y)) {
      std::memset(cartao, 0, 10);
      i = 0;
      carregar_frame(kImgTeclado);
      limpar_cliques();
    }
    if (acerta(kTeclado[kTecOk].r, mouse_x, mouse_y) && i > 0) {
      cartao[i] = '\0';
      *numero = std::atoi(cartao);
      std::memset(cartao, 0, 10);
      limpar_cliques();
      return true;
    }
  }
}

// Card `numero` as the look-up finds it: true with *c when it is active;
// else says why (`inativo` for a card with no active record) and false.
bool ativo(int numero, const char* inativo, Cliente* c) {
  Armazem& a = armazem_em_uso();
  const Resposta r = a.consultar(numero, c);
  // Only looked at: the look-up's operation ends here, nothing changed.
  a.terminar();
  parar_se_preciso(a);
  switch (r) {
    case Resposta::kOk:
      return true;
    case Resposta::kNaoEncontrado:
      dizer(inativo);
      break;
    case Resposta::kSemLigacao:
      dizer(kMsgSemLigacao);
      break;
    case Resposta::kErroLeitura:
      dizer(kMsgErroLeitura);
      break;
    default:
      dizer(texto_resposta(r));
      break;
  }
  return false;
}

enum class Confirmacao { kFeita, kLargada, kTarde };

// The question, until a press: OK within the five seconds (kFeita),
// any other press (kLargada). Once the five seconds are over the question
// is dropped (kTarde) with no press, and the screen asks for the old card
// again: a late OK then finds no number and does nothing.
Confirmacao confirmar(const Cliente& antigo, const Cliente& novo) {
  limpar_cliques();
  carregar_frame(kImgTeclado);
  const std::string pergunta = "Transferir " + texto_euros(antigo.saldo) + " Euros de " +
                               std::to_string(antigo.cartao) + " para " + std::to_string(novo.cartao) + "?";
  // The amount and the cards can make the line long: drawn smaller then,
  // never cut.
  escrever_no_campo(frame, pergunta.c_str(), kTecladoPergunta, font_mini, kVermelho, Corte::kNenhum);
  escrever_no_campo(frame, kMsgConfirmarTransferencia, kTecladoConfirmar, font_mini, kVermelho,
                    Corte::kNenhum);
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, frame);
  const long long prazo = agora_ms() + kPrazoConfirmarMs;
  for (;;) {
    tk::wait_key(2);
    tk::show(kJanelaPrincipal, frame);
    if (agora_ms() > prazo) return Confirmacao::kTarde;
    if (flag_mouse == 1) {
      const bool ok = acerta(kTeclado[kTecOk].r, mouse_x, mouse_y);
      limpar_cliques();
      return ok ? Confirmacao::kFeita : Confirmacao::kLargada;
    }
  }
}

// The transfer made; when not, says why in red.
bool feita(const Feito& f, RecusaTransferencia recusa) {
  switch (f.r) {
    case Resposta::kOk:
      return true;
    case Resposta::kRecusado:
      dizer(texto_recusa_transferencia(recusa));
      break;
    default:
      dizer_falha(f, dizer);
      break;
  }
  return false;
}

// The old card, then the new card, each asked until it passes its checks:
// true with both, false when the employee left (VOLTAR, SAIR).
bool perguntar_cartoes(Cliente* antigo, Cliente* novo) {
  for (;;) {
    int n = 0;
    if (!pedir_numero(kMsgCartaoAntigo, &n)) return false;
    if (!ativo(n, texto_recusa_transferencia(RecusaTransferencia::kAntigoInativo), antigo)) continue;
    if (antigo->saldo <= 0) {
      dizer(texto_recusa_transferencia(RecusaTransferencia::kSemSaldo));
      continue;
    }
    break;
  }
  for (;;) {
    int n = 0;
    if (!pedir_numero(kMsgCartaoNovo, &n)) return false;
    if (n == antigo->cartao) {
      dizer(texto_recusa_transferencia(RecusaTransferencia::kMesmoCartao));
      continue;
    }
    if (!ativo(n, texto_recusa_transferencia(RecusaTransferencia::kNovoInativo), novo)) continue;
    const RecusaTransferencia v =
        verificar_transferencia(antigo->cartao, novo->cartao, &antigo->saldo, &novo->saldo);
    if (v != RecusaTransferencia::kNenhuma) {
      dizer(texto_recusa_transferencia(v));
      continue;
    }
    break;
  }
  return true;
}

}  // namespace

void transferir() {
  // A change whose outcome was unknown is told first.
  if (!contar_anterior(kImgModo, kMenuMensagem)) {
    limpar_cliques();
    return;
  }
  Cliente antigo, novo;
  Confirmacao resposta = Confirmacao::kTarde;
  while (resposta == Confirmacao::kTarde) {
    if (!perguntar_cartoes(&antigo, &novo)) return;
    resposta = confirmar(antigo, novo);
  }
  if (resposta != Confirmacao::kFeita) return;
  // The register moves the balance it holds now (on a shared register it
  // may have changed since the question): the receipt prints its lines.
  RecusaTransferencia recusa = RecusaTransferencia::kNenhuma;
  Movimento saida, entrada;
  const Feito f =
      armazem_em_uso().transferir(novo_op_id(), antigo.cartao, novo.cartao, &recusa, &saida, &entrada);
  parar_se_preciso(armazem_em_uso());
  if (!feita(f, recusa)) return;
  carregar_frame(kImgTeclado);
  comecar_impressao();
  recibo_transferencia(saida, entrada);
  avisar_impressora(kTecladoMensagem);
  limpar_cliques();
}
