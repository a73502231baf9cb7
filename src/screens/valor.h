// The amount screen "img/valor.dll": an amount keypad with a decimal point,
// clear and cancel keys, and the credit, payment and annul buttons.
#pragma once

#include <cstdint>
#include <string>

// The longest amount text the entry takes.
constexpr int kMaxCaracteresValor = 9;

// How long the amount screen says what a payment left to collect.
constexpr int kFaltaCobrarMs = 3000;

// A payment of `montante` cents that took the balance from `antes` to
// `depois`: when the balance did not cover it, what was taken, of what,
// and what the cashier has still to collect, "Pago 6.21 de 25.00: falta
// cobrar 18.79"; "" when it was paid whole. `curto`: the last part alone,
// "Falta cobrar 18.79", for a field too narrow for the whole.
std::string texto_falta_cobrar(std::int64_t montante, std::int64_t antes, std::int64_t depois,
                               bool curto = false);

// Runs the amount entry for the card the look-up found (numero_cartao,
// nome_cliente, valor_lido; frame shows the amount screen; the register's
// operation on the card begun). An operation is sent to the register in
// use and, once saved, its receipt prints the balances the register gave
// back; a change not saved prints nothing and the screen says why. Cancel
// sends nothing (the look-up ends the operation). A payment the balance did
// not cover says what is left to collect (texto_falta_cobrar) in red on the
// amount screen for kFaltaCobrarMs, after its receipt. Returns with the
// keypad picture loaded, cartao and text empty and the main window's
// clicks 0.
void introd_valor();
