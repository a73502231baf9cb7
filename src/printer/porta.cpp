// The printer's serial port and the print buffer.
#include "printer/porta.h"

#include <cstdio>
#include <cstring>

#include "funcoes.h"

void set_com_pin() {
  hPort = serial::open_port(nome_com);
  if (hPort == serial::kInvalid) {
    // Standard error is unbuffered; the flush only makes that explicit.
    std::fprintf(stderr, "Problema na porta serie\n");
    std::fprintf(stderr, "Impossivel abrir Porta: %s\n", nome_com);
    std::fprintf(stderr, "Velocidade: %d\n", velocidade);
    std::fflush(stderr);
    return;
  }
  // A plain file standing in for the port has no line settings: dcb stays
  // invalid, nothing is applied and nothing is reported.
  serial::get_settings(hPort, &dcb);
  if (serial::set_8n1(&dcb, velocidade)) {
    serial::set_settings(hPort, dcb);
  } else {
    std::fputs("Problema na porta serie\n", stdout);
    std::fflush(stdout);
    std::fputs("Velocidade incorrecta\n", stdout);
    std::fflush(stdout);
  }
}

void send_text() {
  const std::size_t len = strnlen(buffer, sizeof buffer);
  const long n = serial::write_all(hPort, buffer, len);
  written = n < 0 ? 0 : n;
  buffer[0] = '\0';
}

void fechar_porta() { serial::close_port(hPort); }
