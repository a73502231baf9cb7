// Test support: the pieces of the terminal's start-up that a test puts
// together in its own process (instead of running the whole start-up), and
// the presses of the amount screen's keys.
#pragma once

#include "support/scripted_toolkit.h"
#include "ui/retangulos.h"

// The fonts (font, font_mini), the on-screen keyboard's picture (from
// img/qwerty.dll of the working directory) and the main window, its clicks
// going to mouseEvent, as start-up makes them. The window is made in the
// toolkit in use: a ScriptedToolkit must exist before.
void open_main_window();

// The printer named as a configuration naming COM1 leaves it: nome_com
// "COM1", velocidade 9600. The port is not opened.
void name_printer_com1();

// name_printer_com1, then the port opened (set_com_pin): a plain file COM1,
// a pseudo-terminal linked there, or a report on standard error when
// neither exists.
void open_printer_on_com1();

// An empty plain file COM1 in the working directory, opened as the printer
// (open_printer_on_com1).
void empty_file_printer();

// The share of a purchase credited to the card: `pct` per cent (percentagem
// and, exactly, percentagem_ppm).
void set_credit_percent(int pct);

// Clicks the middle of the amount screen's key `b` in the main window and,
// unless `last` (the look-up returns on that key), lets one idle poll pass.
void press_amount_key(ScriptedToolkit& kit, BotaoValor b, bool last = false);
