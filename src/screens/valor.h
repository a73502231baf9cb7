// The amount screen "img/valor.dll": an amount keypad with a decimal point,
// clear and cancel keys, and the credit, payment and annul buttons.
#pragma once

// The longest amount text the entry takes.
constexpr int kMaxCaracteresValor = 9;

// Runs the amount entry for the card found by the look-up (numero_cartao,
// nome_cliente, valor_lido; frame shows the amount screen; temp holds the
// register lines before the card's record). An operation writes the card's
// new line, finishes and commits the pass, and only then prints its receipt;
// a failed commit prints nothing and says so on the screen. Cancel writes
// nothing and sets flag_atraso to 1. Returns with the keypad picture loaded,
// cartao and text empty and the main window's clicks 0.
void introd_valor();
