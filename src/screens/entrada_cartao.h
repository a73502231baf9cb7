// Card number entry, in the mode the menu set in modo_leitura: 2 the keypad
// screen "img/teclado.dll", 1 the card-reader prompt "img/cartao.dll"; any
// other value returns at once.
#pragma once

#include <string>

// Runs the entry. On return mouse_x, mouse_y and flag_mouse are 0 and
// sair_escolha is 1 when the program is to end (the keypad's exit button, a
// card read in reader mode) or 0 (the keypad's back button).
void funcionario();

// The longest card number the keypads take.
constexpr int kMaxDigitosCartao = 9;

// Card-reader strings: a leading character (any), the card number's digits,
// "_", and one more character. Keys are fed one at a time.
class LeitorCartao {
 public:
  // Feeds one key code (its low 8 bits). Returns true when a "_" completed a
  // string; then numero() is the number text's atoi value, or 0 when the
  // string held more than 8 characters between the leading one and the "_"
  // (dropped whole) or no leading digits.
  bool tecla(int codigo);
  int numero() const { return numero_; }

 private:
  std::string lidos_;  // characters after the leading one
  bool primeiro_ = true;
  bool excedeu_ = false;
  int numero_ = 0;
};
