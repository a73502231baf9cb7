/*
 * Builds the register as text, record by record, so that equal arguments give equal bytes.
 */
#include "support/registo_alvo.h"

std::string linha_alvo(int alvo, std::int64_t centimos) {
  // Both balances take four characters, so switching them keeps the length.
  return "1#" + std::to_string(alvo) + "#" + (centimos == 100 ? "1.00" : "2.00") + "#CLIENTE ALVO#";
}

std::string registo_com_alvo(int linhas, int alvo, std::int64_t centimos) {
  std::string s = "Clientes da loja\r\n";
  for (int n = 1; n <= linhas; ++n) {
    if (n == alvo) {
      s += linha_alvo(alvo, centimos) + "\r\n";
    } else {
      s += "1#" + std::to_string(n) + "#" + std::to_string(n % 1000) + ".25#CLIENTE " + std::to_string(n) +
           "#\r\n";
    }
  }
  return s;
}
