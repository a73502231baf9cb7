// The printer's serial port and the print buffer.
#include "printer/porta.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "funcoes.h"

void (*espera_impressora)() = nullptr;

namespace {

const char* g_problema = nullptr;  // see problema_impressora()
bool g_desistiu = false;           // the printout on the open port was given up
bool g_retida = false;             // the printout on the open port is held back by the status

// What the run knows of the printer's status answers.
enum class Sonda {
  kSemSonda,     // not probed: nothing is asked
  kPorSaber,     // probed, but the question could not leave (or no port): ask again
  kResponde,     // it answered: ask before every printout
  kNaoResponde,  // it left the question unanswered, or is no terminal: never ask
};
Sonda g_sonda = Sonda::kSemSonda;

// Asks the printer on hPort and learns from how it went.
Estado perguntar() {
  static const std::string pergunta = escpos::bytes_pedir_estado();
  unsigned char r[3] = {};
  const serial::Answer a = serial::ask(hPort, pergunta.data(), pergunta.size(), r, sizeof r, kLimiteEstadoMs,
                                       escpos::byte_de_estado);
  switch (a.how) {
    case serial::Asked::kAnswered:
      g_sonda = Sonda::kResponde;
      return decifrar_estado(r[0], r[1], r[2]);
    case serial::Asked::kNotTerminal:
      if (hPort != serial::kInvalid) g_sonda = Sonda::kNaoResponde;
      return Estado::kSemResposta;
    case serial::Asked::kNoAnswer:
      // Part of an answer: a printer that answers, too slowly this time.
      if (a.got > 0) {
        g_sonda = Sonda::kResponde;
        return Estado::kSemResposta;
      }
      // A printer that answered before and says nothing now is off or gone:
      // its printout would be lost unseen.
      if (g_sonda == Sonda::kResponde) return Estado::kCalada;
      g_sonda = Sonda::kNaoResponde;
      return Estado::kSemResposta;
    case serial::Asked::kHeld:
    case serial::Asked::kFailed:
      // The line is held (or failing): the printout's own writes meet it,
      // as they always did. Nothing learned.
      if (g_sonda != Sonda::kResponde) g_sonda = Sonda::kPorSaber;
      return Estado::kSemResposta;
  }
  return Estado::kSemResposta;
}

bool deve_perguntar() {
  return hPort != serial::kInvalid && (g_sonda == Sonda::kResponde || g_sonda == Sonda::kPorSaber);
}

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
  g_retida = false;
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
  (void)serial::get_settings(hPort, &dcb);
  if (serial::set_8n1(&dcb, velocidade)) {
    // Settings that cannot be applied were never reported: the printout
    // that follows finds out whether the line works.
    (void)serial::set_settings(hPort, dcb);
  } else {
    std::fputs("Problema na porta serie\n", stdout);
    std::fflush(stdout);
    std::fputs("Velocidade incorrecta\n", stdout);
    std::fflush(stdout);
  }
}

long escrever_porta(const void* dados, std::size_t n) {
  // An invalid port was already reported by set_com_pin.
  if (hPort == serial::kInvalid || g_desistiu || g_retida) return -1;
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
  if (const Status s = serial::close_port(hPort, espera_impressora); !s.ok() && !g_desistiu)
    registar(s.code());
}

Estado sondar_impressora() {
  if (hPort == serial::kInvalid) {
    // No port to ask yet: the first printout on one asks.
    g_sonda = Sonda::kPorSaber;
    return Estado::kSemResposta;
  }
  const Estado e = perguntar();
  const char* m = mensagem_estado(e);
  if (m == nullptr) return e;
  g_problema = m;
  if (impede_impressao(e)) {
    std::fprintf(stderr, "%s\n", m);
    std::fflush(stderr);
  }
  return e;
}

Estado estado_impressora() { return deve_perguntar() ? perguntar() : Estado::kSemResposta; }

Estado comecar_impressao() {
  const Estado e = estado_impressora();
  if (impede_impressao(e)) {
    g_retida = true;
    g_problema = mensagem_estado(e);
    std::fprintf(stderr, "%s\n", g_problema);
    std::fflush(stderr);
  } else if (e == Estado::kPapelQuaseNoFim) {
    g_problema = kPapelQuaseNoFim;
  }
  return e;
}

void esquecer_estado_impressora() { g_sonda = Sonda::kSemSonda; }

const char* problema_impressora() { return g_problema; }

void esquecer_problema_impressora() { g_problema = nullptr; }

void repor_porta() {
  g_problema = nullptr;
  g_desistiu = false;
  g_retida = false;
  g_sonda = Sonda::kSemSonda;
  espera_impressora = nullptr;
}
