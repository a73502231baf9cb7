// The printer's real-time status (ESC/POS DLE EOT), as pure functions: the
// question's bytes, which answer bytes are status bytes, and what the three
// answers together say. No I/O; printer/porta.h asks the printer.
#pragma once

#include <string>

namespace escpos {

constexpr char kDLE = 0x10;
constexpr char kEOT = 0x04;

// DLE EOT 1 (printer), DLE EOT 2 (offline cause), DLE EOT 4 (roll paper
// sensor), in that order: 10 04 01 10 04 02 10 04 04. Each is answered by
// one byte, even while the printer is offline.
std::string bytes_pedir_estado();

// Whether `b` can be an answer to DLE EOT: bits 1 and 4 set, bits 0 and 7
// clear. Anything else on the line (XON 11, XOFF 13, noise) is not.
bool byte_de_estado(unsigned char b);

}  // namespace escpos

// What the printer's status means for a printout.
enum class Estado {
  kPronta,           // nothing to report: print
  kPapelQuaseNoFim,  // roll near its end: print, and say so
  kSemPapel,         // paper end: do not print
  kTampaAberta,      // cover open: do not print
  kErro,             // an error, or offline for no cause given: do not print
  kCalada,           // a printer that answered before answers no more: do not print
  kSemResposta,      // no status to go by (the port never answers it): print as always
};

// The status from the answers to DLE EOT 1, 2 and 4 (bytes that
// escpos::byte_de_estado accepts). When several things are wrong, the one
// to mend first is told: the cover, then the paper, then an error.
Estado decifrar_estado(unsigned char impressora, unsigned char offline, unsigned char papel);

// Whether a printout must not be sent in this status.
bool impede_impressao(Estado e);

// What the screens say for the status: "Impressora sem papel", "Tampa da
// impressora aberta", "Erro na impressora", "Impressora nao responde",
// "Papel quase no fim"; nullptr when there is nothing to say.
const char* mensagem_estado(Estado e);
