/*
 * Sets the terminal's globals and opens its window and printer the way a test needs them, without
 * the full start-up. The printer helpers build on one another: name, then open, with the file made
 * first where one is wanted.
 */
#include "support/terminal_setup.h"

#include <cstdio>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "support/fixture.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"

void open_main_window() {
  iniciar_fonte(&font, 1.0, 1);
  iniciar_fonte(&font_mini, 0.7, 0);
  carregar(frame_teclado, "img/qwerty.dll");
  tk::create_window(kJanelaPrincipal, tk::kNormal);
  tk::set_mouse_callback(kJanelaPrincipal, mouseEvent);
}

void name_printer_com1() {
  std::snprintf(nome_com, sizeof nome_com, "COM1");
  velocidade = 9600;
}

void open_printer_on_com1() {
  name_printer_com1();
  set_com_pin();
}

void empty_file_printer() {
  // The file must exist before the port is opened, as opening looks for COM1.
  write_file("COM1", "");
  open_printer_on_com1();
}

void set_credit_percent(int pct) {
  percentagem = pct;
  // Widened before multiplying, so the product is computed in 64 bits: 5 per cent gives 5000000.
  percentagem_ppm = static_cast<std::int64_t>(pct) * 1000000;
}

void press_amount_key(ScriptedToolkit& kit, BotaoValor b, bool last) {
  const Retangulo& r = kValor[b].r;
  kit.click(kJanelaPrincipal, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2);
  if (!last) kit.idle(1);
}
