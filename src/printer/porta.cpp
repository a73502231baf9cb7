// The printer's serial port and the print buffer.
#include "printer/porta.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "funcoes.h"

void (*espera_impressora)() = nullptr;

namespace {

const char* g_problema = nullptr;  // see problema_impressora()
bool g_desistiu = false;           // the printout on the open port was given up

// Records a printout that failed with `erro` (ETIMEDOUT: the printer took
// no byte) for the screens and on the console.
void registar(int erro) {
  g_problema = erro == ETIMEDOUT ? kImpressoraNaoResponde : kErroImpressora;
  std::fprintf(stderr, "%s\n", g_problema);
  std::fflush(stderr);
}

// Gives the printout up after a write that failed with `erro`.
void desistir(int erro) {
  g_desistiu = true;
  registar(erro);
  // What the driver still holds for a stalled printer would come out
  // whenever it wakes up, in the middle of some later receipt. A line with
  // an error is gone (or holds what went out before it): left alone.
  if (erro == ETIMEDOUT) serial::discard_output(hPort);
}

}  // namespace

void set_com_pin() {
  g_desistiu = false;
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

long escrever_porta(const void* dados, std::size_t n) {
  // An invalid port was already reported by set_com_pin.
  if (hPort == serial::kInvalid || g_desistiu) return -1;
  const long r = serial::write_all(hPort, dados, n, espera_impressora);
  if (r < 0) desistir(errno);
  return r;
}

void send_text() {
  const std::size_t len = strnlen(buffer, sizeof buffer);
  const long n = escrever_porta(buffer, len);
  written = n < 0 ? 0 : n;
  buffer[0] = '\0';
}

void fechar_porta() {
  if (hPort == serial::kInvalid) return;
  // The end of a printout: a line that stops draining now, or a file that
  // cannot keep the bytes, fails it too (once: a given-up one said so).
  if (!serial::close_port(hPort, espera_impressora) && !g_desistiu) registar(errno);
}

const char* problema_impressora() { return g_problema; }

void esquecer_problema_impressora() { g_problema = nullptr; }
