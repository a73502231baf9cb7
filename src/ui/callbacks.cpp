/*
 * Routes each window's left presses through one helper into that window's own coordinates and
 * flag, the history window's being private to this file.
 */
#include "ui/callbacks.h"

#include "funcoes.h"

namespace {
constexpr int kLeftButtonDown = 1;

CliqueHistorico g_clique_historico;

// A new press overwrites an unread one: (10, 20) then (300, 200) leaves only 300, 200.
void guardar(int evt, int x, int y, int* gx, int* gy, int* gflag) {
  if (evt != kLeftButtonDown) return;
  *gx = x;
  *gy = y;
  *gflag = 1;
}
}  // namespace

void mouseEvent(int evt, int x, int y, int, void*) { guardar(evt, x, y, &mouse_x, &mouse_y, &flag_mouse); }
void mouseEvent2(int evt, int x, int y, int, void*) {
  guardar(evt, x, y, &mouse_x_t, &mouse_y_t, &flag_mouse_t);
}
void mouseEvent3(int evt, int x, int y, int, void*) {
  guardar(evt, x, y, &mouseXSearch, &mouseYSearch, &flagMouseSearch);
}
void mouse_historico(int evt, int x, int y, int, void*) {
  guardar(evt, x, y, &g_clique_historico.x, &g_clique_historico.y, &g_clique_historico.feito);
}

// The reference is live: later presses and esquecer_clique_historico() change what its holder
// sees.
const CliqueHistorico& clique_historico() { return g_clique_historico; }

void esquecer_clique_historico() { g_clique_historico = CliqueHistorico{}; }
