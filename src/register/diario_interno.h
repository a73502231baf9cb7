// What the journal's own files share, and no one else uses: diario.cpp
// (the line format and the reading from the end), diario_escrita.cpp (the
// mark, the append and the take-back) and diario_verificacao.cpp (the
// start-up check and the seals).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "register/diario.h"

namespace diario {

// How many operations Operacao names.
constexpr int kNumOperacoes = 9;

// Splits a CSV line at ";" outside quotes, unquoting. False when a quote is
// left open.
bool separar(std::string_view linha, std::vector<std::string>* campos);

// Reads `s`, decimal digits only (at most 18), into *v; false when it is
// not such a number or is below `minimo`.
bool ler_inteiro(const std::string& s, long long minimo, long long* v);

// Reads up to n bytes of `fd` from `pos` into `b`, looping over short reads:
// fewer only at the file's end. -1 with errno on a read error.
long long ler_em(int fd, char* b, std::size_t n, long long pos);

// ---- Line ends ----
//
// The terminal ends every line it writes with CR LF. A journal saved by an
// editor that ends lines with CR alone is read as the register reader reads
// such a file (LineReader: a lone CR ends a line), and the lines added to
// it end with CR alone too, so that it stays one kind of file throughout.
enum class Fins { kCrLf, kSoCr };

// The kind of line ends of the journal open as `fd`, `tamanho` bytes long:
// told by its first line end (a CR that no LF follows: CR alone). A first
// line longer than the first block: the usual kind. False with errno on a
// read error.
bool fins_do_diario(int fd, long long tamanho, Fins* fins);

// Reads the journal's lines newest first: calls `linha` with each (line end
// stripped) until it returns false. Bytes after the last line end come
// first, as a line with `sem_fim` set (a line that lost its end, or one cut
// short). False with errno on a read error; a missing journal has no lines.
bool ler_para_tras(const std::function<bool(std::string_view, bool sem_fim)>& linha);

// The number of the newest line, into *n: of the newest journal line, or
// larger when a line after it that no journal writes whole (damaged, or
// cut short) still starts with a number, which is then never given again.
// 0 for a journal without lines. False with errno on a read error.
// *selo, when given, gets the newest journal line's seal ("" when that line
// is from before the seal, or there is none): the next line is sealed
// after it.
bool ultimo_numero(long* n, std::string* selo = nullptr);

// ---- The journal's file, as the writing sees it (diario_escrita.cpp) ----

// The journal's size (0 when it does not exist); -1 with errno on failure.
long long tamanho_diario();

// Cuts the journal to `n` bytes, durably. Fails with code() the errno
// (errno holds it too) and message() "Erro ao cortar o diario de operacoes
// (erro N)".
Status cortar_diario(long long n);

// What the journal is before a line is added to it.
struct Estado {
  long long tamanho = 0;
  Fins fins = Fins::kCrLf;
  std::string fecho;  // the bytes that end its last line when that has no line end ("" else)
};

// The journal's Estado into *e (a missing journal: empty). False with
// errno when it cannot be read.
bool estado_diario(Estado* e);

// Whether an operation changes the register (and so commits after its line).
bool muda_registo(Operacao op);

// ---- The mark of an operation under way (diario_escrita.cpp) ----
//
// Written whole and fsynced before an operation's line is appended, and
// emptied once the operation is done: committed to the register, or taken
// back. A mark that is still there at a start names the one operation the
// previous run left unfinished: where its line starts, the exact bytes it
// appends, and the register as it was before the commit (inode, size and
// time of change: a commit renames a new file over the register, so a
// register with all three unchanged is the one the operation found).

// The register file's identity, as a commit changes it.
struct IdRegisto {
  unsigned long long inode = 0;
  long long tamanho = 0, segundos = 0, nanos = 0;
  bool operator==(const IdRegisto& o) const {
    return inode == o.inode && tamanho == o.tamanho && segundos == o.segundos && nanos == o.nanos;
  }
};

// The register's identity into *id; a missing register has the identity of
// all zeros. Fails when it cannot be told: code() the errno (errno holds it
// too), message() "Erro ao ler ficheiro de clientes (erro N)".
Status identidade_registo(IdRegisto* id);

struct Marca {
  long numero = 0;
  int op = 0;
  int cartao = 0;
  long long inicio = 0;  // the journal's size before the bytes
  bool registo = false;  // the operation commits a change of the register after its line
  IdRegisto antes;       // the register before that commit (registo only)
  std::string bytes;     // what the operation appends
};

// Reads the text of a mark, as the file holds it, into *m. False for
// anything but a whole mark (one a stop cut short among them).
bool ler_marca(const std::string& s, Marca* m);

// Empties the mark: the operation it names is done. Not synced: a mark
// that a power loss brings back names an operation whose line and commit
// are both on disk, and the start-up finds it so. Keeps errno.
void limpar_marca();

// The journal must be cut back to `n` bytes before the next line is
// appended: a cut that failed, tried again then (retirar_do_diario).
void adiar_corte(long long n);

}  // namespace diario
