/*
 * Builds the text of a client register in which only the target card's balance varies.
 */
#include "support/target_register.h"

std::string target_line(int target, std::int64_t cents) {
  // Both balances have four characters, so switching them keeps the register's length.
  return "1#" + std::to_string(target) + "#" + (cents == 100 ? "1.00" : "2.00") + "#CLIENTE ALVO#";
}

std::string register_with_target(int lines, int target, std::int64_t cents) {
  std::string s = "Clientes da loja\r\n";
  for (int n = 1; n <= lines; ++n) {
    if (n == target) {
      s += target_line(target, cents) + "\r\n";
    } else {
      // Card 1234 gets the balance 234.25.
      s += "1#" + std::to_string(n) + "#" + std::to_string(n % 1000) + ".25#CLIENTE " + std::to_string(n) +
           "#\r\n";
    }
  }
  return s;
}
