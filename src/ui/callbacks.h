// Click callbacks of the windows. Each stores a left-button press
// (event code 1) in its window's click globals and ignores every other event.
#pragma once

void mouseEvent(int evt, int x, int y, int flags, void* param);       // "Tolvenar"
void mouseEvent2(int evt, int x, int y, int flags, void* param);      // "Teclado Virtual"
void mouseEvent3(int evt, int x, int y, int flags, void* param);      // "Resultado da procura"
void mouse_historico(int evt, int x, int y, int flags, void* param);  // "Historico do cartao"

// The last left press mouse_historico stored, in picture pixels; `feito` 1
// once a press was made. Kept here, not among the shared globals: only the
// history window reads it.
struct CliqueHistorico {
  int x = 0;
  int y = 0;
  int feito = 0;
};
const CliqueHistorico& clique_historico();

// Forgets the history window's press: clique_historico() back at all zero,
// as before any press.
void esquecer_clique_historico();

// Window titles.
constexpr const char* kJanelaPrincipal = "Tolvenar";
constexpr const char* kJanelaQwerty = "Teclado Virtual";
constexpr const char* kJanelaProcura = "Resultado da procura";
constexpr const char* kJanelaHistorico = "Historico do cartao";
