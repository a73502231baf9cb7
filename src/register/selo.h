// The journal's seal: every line the terminal writes ends with a last field
// "Selo", the hex SHA-256 of the previous line's seal followed by this
// line's bytes up to its last separator (its last ";"). A change made to
// the file outside the terminal (an amount changed, a line removed or
// added) then no longer matches the chain from there on.
//
// A journal written before the seal keeps its lines as they are: its lines
// have no "Selo" field, and the chain starts at its first sealed line,
// whose previous seal is empty. The line ends are not sealed (a journal
// saved with CR alone keeps its seals).
//
// The seal holds no secret: it shows a change, it cannot stop someone who
// recomputes the whole chain from the changed line on. That is what the
// day close's printed "Selo:" is for: the paper pins the journal as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct Movimento;

// A seal's length in hex digits.
constexpr std::size_t kTamanhoSelo = 64;
// How many of its digits the day close prints.
constexpr std::size_t kSeloImpresso = 16;

// The lower-case hex SHA-256 of `anterior` followed by `corpo` (OpenSSL's
// libcrypto).
std::string selo_de(std::string_view anterior, std::string_view corpo);

// Whether `s` is a seal as the terminal writes it: 64 lower-case hex digits.
bool e_selo(std::string_view s);

// The line `linha` (its fields, without the seal) sealed after `anterior`:
// linha, ";", and the seal of both.
std::string selar_linha(std::string_view linha, std::string_view anterior);

// How a broken chain looks at its first line that does not match.
enum class Quebra {
  kNenhuma,
  kAlterada,      // the line itself was changed (or cut short)
  kRetirada,      // a line before it was removed (its number skips)
  kAcrescentada,  // the line was added: the next one follows the line before it
};

// "linha alterada", "linha retirada antes desta", "linha acrescentada".
const char* texto_quebra(Quebra q);

// What the seals of a whole journal say.
struct ResultadoSelos {
  long linhas = 0;    // lines read, the heading included
  long seladas = 0;   // sealed lines whose seal matched, up to the first that does not
  long primeira = 0;  // file line number (from 1) of the first sealed line; 0 none
  Quebra quebra = Quebra::kNenhuma;
  long linha_quebra = 0;   // file line number of the first line that does not match; 0 none
  long numero_quebra = 0;  // its operation number; 0 when it has none
  std::string ultimo;      // the seal of the newest sealed line ("" none)
};

// Checks the chain of a journal fed line by line, oldest first, each
// without its line end. Lines that are no journal line (the heading), and
// unsealed journal lines, are passed over before the first sealed line;
// after it, every line must be sealed and match. Only the first line that
// does not match is told; what it is (changed, removed before it, added)
// is read from the line after it and from the operation numbers.
class ConferirSelos {
 public:
  // Feeds the next line; when `m` is given it gets the line read as a
  // journal line (read once for both), and the result tells whether it is
  // one.
  bool linha(std::string_view l, Movimento* m = nullptr);
  // The result once every line was fed.
  const ResultadoSelos& fim();

 private:
  void decidir(std::string_view seguinte, bool ha_seguinte);

  ResultadoSelos r_;
  std::string anterior_;      // seal of the last line that matched
  long numero_anterior_ = 0;  // operation number of the last journal line before the break
  bool selado_ = false;       // the first sealed line was seen
  bool decidido_ = false;     // the first break is known
  // The line that did not match, waiting for the next one to tell what it is.
  bool suspeita_ = false;
  bool suspeita_lida_ = false;    // it reads as a journal line
  bool suspeita_selada_ = false;  // ... with a seal
  std::string suspeita_selo_;
  long suspeita_numero_ = 0;
};
