// Card number entry, in the mode the menu set in modo_leitura: 2 the keypad
// screen "img/teclado.dll", 1 the card-reader prompt "img/cartao.dll"; any
// other value returns at once.
#pragma once

#include "screens/leitor_cartao.h"

// Runs the entry. On return mouse_x, mouse_y and flag_mouse are 0 and
// sair_escolha is 1 when the program is to end (the keypad's exit button, a
// card read in reader mode) or 0 (the keypad's back button).
void funcionario();

// The keypad's search button: the on-screen keyboard, then the customers
// whose names hold the text typed, with their card numbers.
void procurar_por_nome();

// The longest card number the keypads take.
constexpr int kMaxDigitosCartao = 9;
