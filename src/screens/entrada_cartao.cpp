#include "screens/entrada_cartao.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "funcoes.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/toolkit.h"
#include "screens/qwerty.h"
#include "screens/resultado_procura.h"
#include "screens/verificacao.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

// Passes without a press after which the idle keypad replaces its window.
constexpr int kPassesRefrescar = 1000;

void limpar_cliques() {
  mouse_x = 0;
  mouse_y = 0;
  flag_mouse = 0;
}

// The idle keypad's window replaced by a new one (after kPassesRefrescar
// passes without a press), the picture shown in it as it is.
void refrescar_janela() {
  tk::destroy_window(kJanelaPrincipal);
  tk::create_window(kJanelaPrincipal, tk::kNormal);
  tk::set_mouse_callback(kJanelaPrincipal, mouseEvent);
  tk::show(kJanelaPrincipal, frame);
}

// PROCURAR: the search by name. It starts a fresh number, so the screen
// never shows digits that OK would not use.
void procurar_no_teclado() {
  procurar_por_nome();
  mouse_x = 0;
  mouse_y = 0;
  std::memset(cartao, 0, 10);
  carregar_frame(kImgTeclado);
}

// OK on the `i` digits typed: the number stays on show while it is
// looked up (verificar_cartao), then a fresh entry.
void verificar_numero(int i) {
  cartao[i] = '\0';
  numero_cartao = std::atoi(cartao);
  carregar_frame(kImgTeclado);
  char s[16];
  std::snprintf(s, sizeof s, "%d", numero_cartao);
  escrever_no_campo(frame, s, kTecladoNumero, font, kLaranja, Corte::kNenhum);
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, frame);
  cartao[0] = '\0';
  mouse_x = 0;
  mouse_y = 0;
  sair_escolha = 0;
  verificar_cartao();
  tk::wait_key(15);
  flag_mouse = 0;
}

void modo_teclado() {
  mouse_x = 0;
  mouse_y = 0;
  carregar_frame(kImgTeclado);
  std::memset(cartao, 0, 10);
  int i = 0;      // digits in cartao
  int tempo = 0;  // passes since entry or since the last idle refresh
  int nao = 0;    // 1 once any button was pressed: disarms the idle refresh
  int ok = 0;
  Sobreposicao numero;
  while (ok == 0) {
    if (++tempo > kPassesRefrescar && nao == 0) {
      refrescar_janela();
      tempo = 0;
    }
    comecar_volta_teclado(&numero, kTecladoNumero, true);

    // The stored press is tested on every pass until it is consumed.
    if (acerta(kTeclado[kTecProcurar].r, mouse_x, mouse_y)) {
      procurar_no_teclado();
      nao = 1;
      i = 0;
    }
    if (acerta(kTeclado[kTecSair].r, mouse_x, mouse_y)) {
      nao = 1;
      sair_escolha = 1;
      ok = 1;
    }
    if (acerta(kTeclado[kTecVoltar].r, mouse_x, mouse_y)) {
      nao = 1;
      flag_mouse = 0;
      ok = 1;
    }
    if (premir_digito(&kTeclado[kTec0], &i, kMaxDigitosCartao)) nao = 1;
    if (acerta(kTeclado[kTecLimpar].r, mouse_x, mouse_y)) {
      nao = 1;
      std::memset(cartao, 0, 10);
      i = 0;
      mouse_x = 0;
      mouse_y = 0;
      carregar_frame(kImgTeclado);
      flag_mouse = 0;
    }
    if (acerta(kTeclado[kTecOk].r, mouse_x, mouse_y) && i > 0) {
      nao = 1;
      verificar_numero(i);
      i = 0;
    }
    if (ok == 0) mostrar_entrada(&numero, kTecladoNumero);
  }
  limpar_cliques();
}

// Whether a key code from the toolkit is a typed character. -1 is no key;
// codes whose low 16 bits are 0xFF00 or above are X key symbols of keys that
// type nothing (Shift, Control, the arrows...): a card reader sends "_" with
// Shift, and the Shift press alone must not count as one more character.
bool caracter(int codigo) { return codigo >= 0 && (codigo & 0xFFFF) < 0xFF00; }

// How long one pump of the window lasts while the reader waits for keys
// from the key queue. The pump ends early when the window gets a key, so
// this bounds only how late a screen change is drawn while nothing is
// typed.
constexpr int kBombaLeitorMs = 20;
// How long the reader then waits on the queue alone: the window's copy of
// a key and the queue's copy arrive on two connections, not at one instant.
constexpr int kEsperaFilaMs = 5;

// How long the number read stays on show before the program ends.
constexpr int kNumeroLidoMs = 2000;

// Keeps the number read on show for kNumeroLidoMs, the window pumped. With
// the key queue the whole time, by the clock: the window's own copies of
// the card's last keys may still be on their way to it, and each would end
// a plain wait_key at once. Without the queue as ever, a key ending it.
void mostrar_numero_lido(bool fila) {
  if (!fila) {
    tk::wait_key(kNumeroLidoMs);
    return;
  }
  const long long fim = wallclock::calls().monotonic_ms() + kNumeroLidoMs;
  for (;;) {
    const long long falta = fim - wallclock::calls().monotonic_ms();
    if (falta <= 0) break;
    tk::wait_key(static_cast<int>(falta));
  }
}

// One pass of the reader's wait for a key: the next character typed, or -1
// when none came in this pass. With the key queue (`fila`) every character
// typed is taken, in order, whatever the typing speed; without it (no X
// display) the window's last key since the previous pass is all there is.
int caracter_do_leitor(bool fila) {
  if (!fila) {
    const int k = tk::wait_key(0);
    return caracter(k) ? k : -1;
  }
  const int c = keys::next(0);
  if (c >= 0) return c;
  // The window's own key is only a wake-up: the queue has every key.
  tk::wait_key(kBombaLeitorMs);
  return keys::next(kEsperaFilaMs);
}

void modo_leitor() {
  mouse_x = 0;
  mouse_y = 0;
  carregar_frame(kImgCartao);
  tk::show(kJanelaPrincipal, frame);
  // From here on every key typed into the window is queued (when a key
  // source can watch it): a card passed while the prompt is still being
  // drawn loses nothing either.
  const bool fila = keys::watch(kJanelaPrincipal);
  ok_cartao = 0;
  LeitorCartao leitor;
  while (ok_cartao == 0) {
    tk::show(kJanelaPrincipal, frame);
    // One card string: keys until "_", then one more key, discarded.
    for (;;) {
      tk::show(kJanelaPrincipal, frame);
      const int k = caracter_do_leitor(fila);
      if (k < 0) continue;
      if (leitor.tecla(k)) break;
    }
    flag_mouse = 0;
    for (;;) {
      tk::show(kJanelaPrincipal, frame);
      if (caracter_do_leitor(fila) >= 0) break;
    }
    numero_cartao = leitor.numero();
    if (numero_cartao > 0) {
      char s[16];
      std::snprintf(s, sizeof s, "%d", numero_cartao);
      escrever_no_campo(frame, s, kLeitorNumero, font, kLaranja, Corte::kNenhum);
      tk::set_fullscreen(kJanelaPrincipal);
      tk::show(kJanelaPrincipal, frame);
      mostrar_numero_lido(fila);
      ok_cartao = 1;
      sair_escolha = 1;
    }
  }
  keys::stop();
  limpar_cliques();
}

}  // namespace

void procurar_por_nome() {
  correr_qwerty();
  destruir_janela_qwerty();
  checkForName(texto1);
  libertar_qwerty();
}

void funcionario() {
  if (modo_leitura == 2)
    modo_teclado();
  else if (modo_leitura == 1)
    modo_leitor();
}
