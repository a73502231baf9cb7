// The amount screen "img/valor.dll": an amount keypad with a decimal point,
// clear and cancel keys, and the credit, payment and annul buttons.
#pragma once

// The longest amount text the entry takes.
constexpr int kMaxCaracteresValor = 9;

// Runs the amount entry for the card the look-up found (numero_cartao,
// nome_cliente, valor_lido; frame shows the amount screen; the register's
// operation on the card begun). An operation is sent to the register in
// use and, once saved, its receipt prints the balances the register gave
// back; a change not saved prints nothing and the screen says why. Cancel
// sends nothing (the look-up ends the operation). Returns with the keypad
// picture loaded, cartao and text empty and the main window's clicks 0.
void introd_valor();
