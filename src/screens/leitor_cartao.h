// The card reader's strings, key by key: plain logic, no window, so the
// card entry screen and the fuzz target share it.
#pragma once

#include <string>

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
