// A readable transcript of the bytes sent to the receipt printer, for tests
// and tools: it decodes the ESC/POS subset this terminal sends and shows
// everything else byte by byte.
//
// Transcript format (one transcript line per item, each ending in "\n"):
//
//   [centro 3x3] Cartao n: 42       a printed line: justification, size as
//   [centro 3x3]                    width x height, then " " and its text;
//   [esq 1x1 sub1] Nome             a fed line without text has no text;
//   --- corte ---                   " sub1"/" sub2" while underline is on
//   --- gaveta: pino 2, 80 ms / 96 ms ---
//
// - Justification is "esq", "centro" or "dir". The style in brackets is the
//   one in force at the line's first byte (its LF for a line without text).
// - A command that arrives after text on the same line is shown where it
//   came, in braces: "{centro}", "{1x2}", "{sub1}", "{sub0}"; from there on
//   it applies.
// - Bytes that are neither printable ASCII (0x20-0x7E) nor part of a known
//   command appear in the text as "<0xNN>" (upper-case hex), e.g. "<0x0D>"
//   for a carriage return. An ESC or GS that starts no known command is
//   shown alone ("<0x1B>") and decoding goes on with the next byte. A known
//   command with a parameter out of range, or cut short by the end of the
//   bytes, is shown whole, byte by byte ("<0x1B><0x2D><0x05>").
// - Text not yet ended by a line feed when a cut, a drawer kick or the end
//   of the bytes comes is shown as a line ending in " <sem LF>".
// - Known commands: LF; ESC i (cut); ESC - n (underline 0/1/2 or 48/49/50);
//   ESC a n (justification, same values); GS ! n (size, each nibble 0-7);
//   ESC p m t1 t2 (drawer kick, m 0/48 pin 2, 1/49 pin 5, times x 2 ms).
// Text is never escaped, so a text that itself reads "<0x07>" or "{1x2}"
// looks the same as the decoded item.
#pragma once

#include <string>
#include <vector>

namespace transcricao {

enum class Alinhamento { kEsquerda, kCentro, kDireita };

// "esq", "centro", "dir".
const char* nome(Alinhamento a);

// The printer's modes: the printer keeps each until it is changed.
struct Estilo {
  Alinhamento alinhamento = Alinhamento::kEsquerda;
  int largura = 1;     // character width factor, 1-8
  int altura = 1;      // character height factor, 1-8
  int sublinhado = 0;  // underline thickness in dots, 0 off
  bool operator==(const Estilo& o) const {
    return alinhamento == o.alinhamento && largura == o.largura && altura == o.altura &&
           sublinhado == o.sublinhado;
  }
  bool operator!=(const Estilo& o) const { return !(*this == o); }
};

// A piece of a printed line.
struct Pedaco {
  enum Tipo {
    kTexto,         // printable characters, printed in `estilo`
    kDesconhecido,  // bytes the printer would not print as text: "<0x07>..."
    kMarca,         // a command in mid-line: "{1x2}" (prints nothing)
  };
  Tipo tipo = kTexto;
  std::string texto;
  Estilo estilo;  // the modes in force for this piece
};

struct Evento {
  enum Tipo { kLinha, kCorte, kGaveta };
  Tipo tipo = kLinha;
  // kLinha:
  Estilo estilo;                // in force at the line's first byte
  std::vector<Pedaco> pedacos;  // empty for a fed line without text
  bool alimentada = true;       // false: not ended by a line feed
  // kGaveta:
  int pino = 2;
  int ligado_ms = 0;
  int desligado_ms = 0;
};

// Decodes a captured byte stream.
std::vector<Evento> descodificar(const std::string& bytes);

// The transcript of decoded items, in the format above.
std::string formatar(const std::vector<Evento>& eventos);

// formatar(descodificar(bytes)).
std::string transcrever(const std::string& bytes);

}  // namespace transcricao
