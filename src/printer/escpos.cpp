#include "printer/escpos.h"

namespace escpos {

std::string bytes_enter(int numero) { return numero > 0 ? std::string(numero, kLF) : std::string(); }

std::string bytes_cut() { return std::string{kESC, 'i'}; }

std::string bytes_sublinhar(int numero_linhas, int modo) {
  if (numero_linhas < 0) modo = 0;
  char n;
  if (modo == 0) {
    n = '0';
  } else if (modo == 1) {
    // Thickness 0 with mode 1: no dots, so underline off, as a whole command.
    n = numero_linhas == 0 ? '0' : numero_linhas == 1 ? '1' : '2';
  } else {
    return std::string();  // unknown mode: nothing at all
  }
  return std::string{kESC, '-', n};
}

std::string bytes_justificar(int modo) {
  const char n = modo == 1 ? '1' : modo == 2 ? '2' : '0';
  return std::string{kESC, 'a', n};
}

char size_byte(int tamanho) {
  if (tamanho <= 0) return 0x00;
  if (tamanho == 1) return 0x01;
  if (tamanho == 2) return 0x22;
  if (tamanho == 3) return 0x33;
  return 0x44;
}

std::string bytes_altura(int tamanho, int modo) {
  if (modo > 4) modo = 1;
  if (modo < 0) modo = 0;
  if (modo == 1) return std::string{kGS, '!', size_byte(tamanho)};
  if (modo == 0) return std::string{kGS, '!', 0x00};
  return std::string();  // modes 2 to 4: nothing
}

std::string bytes_gaveta() {
  // Connector pin 2; 40 x 2 ms on, 48 x 2 ms off.
  return std::string{kESC, 'p', 0x00, 0x28, 0x30};
}

std::string bytes_pagina(int n) { return std::string{kESC, 't', static_cast<char>(n)}; }

}  // namespace escpos
