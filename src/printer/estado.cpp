#include "printer/estado.h"

namespace escpos {

std::string bytes_pedir_estado() { return std::string{kDLE, kEOT, 1, kDLE, kEOT, 2, kDLE, kEOT, 4}; }

bool byte_de_estado(unsigned char b) { return (b & 0x93) == 0x12; }

}  // namespace escpos

namespace {

// DLE EOT 1
constexpr unsigned char kOffline = 0x08;
constexpr unsigned char kEsperaRecuperacao = 0x20;
// DLE EOT 2
constexpr unsigned char kTampa = 0x04;
constexpr unsigned char kAvancoPeloBotao = 0x08;
constexpr unsigned char kParouSemPapel = 0x20;
constexpr unsigned char kOcorreuErro = 0x40;
// DLE EOT 4
constexpr unsigned char kQuaseNoFim = 0x0C;
constexpr unsigned char kFimDoPapel = 0x60;

}  // namespace

Estado decifrar_estado(unsigned char impressora, unsigned char offline, unsigned char papel) {
  if (offline & kTampa) return Estado::kTampaAberta;
  // An empty roll also reads as near its end: the end wins.
  if ((offline & kParouSemPapel) || (papel & kFimDoPapel)) return Estado::kSemPapel;
  if (offline & kOcorreuErro) return Estado::kErro;
  // Offline while paper is fed by the button is over in a moment, and the
  // printer keeps what it is sent meanwhile. Offline for no cause it tells
  // is an error of its own.
  if (((impressora & kOffline) && !(offline & kAvancoPeloBotao)) || (impressora & kEsperaRecuperacao)) {
    return Estado::kErro;
  }
  if (papel & kQuaseNoFim) return Estado::kPapelQuaseNoFim;
  return Estado::kPronta;
}

bool impede_impressao(Estado e) {
  return e == Estado::kSemPapel || e == Estado::kTampaAberta || e == Estado::kErro || e == Estado::kCalada;
}

const char* mensagem_estado(Estado e) {
  switch (e) {
    case Estado::kSemPapel:
      return "Impressora sem papel";
    case Estado::kTampaAberta:
      return "Tampa da impressora aberta";
    case Estado::kErro:
      return "Erro na impressora";
    case Estado::kCalada:
      return "Impressora nao responde";
    case Estado::kPapelQuaseNoFim:
      return "Papel quase no fim";
    case Estado::kPronta:
    case Estado::kSemResposta:
      break;
  }
  return nullptr;
}
