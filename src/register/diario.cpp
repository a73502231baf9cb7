#include "register/diario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "register/dinheiro.h"
#include "register/registo.h"
#include "register/selo.h"

namespace {

constexpr const char* kNomes[] = {"CREDITO",     "PAGAMENTO", "ANULACAO", "REGISTO",      "ESTORNO",
                                  "REIMPRESSAO", "GAVETA",    "FECHO",    "TRANSFERENCIA"};
constexpr int kNumOperacoes = 9;

constexpr std::size_t kBloco = kBlocoDiario;
constexpr std::size_t kPrimeiroBloco = kPrimeiroBlocoDiario;

void campo(std::string* linha, std::string_view v) {
  if (v.find_first_of(";\"\r\n") == std::string_view::npos) {
    linha->append(v);
    return;
  }
  linha->push_back('"');
  for (const char c : v) {
    if (c == '"') linha->push_back('"');
    linha->push_back(c);
  }
  linha->push_back('"');
}

void campo_dinheiro(std::string* linha, const std::optional<std::int64_t>& v) {
  if (v) linha->append(texto_euros(*v));
}

void campo_numero(std::string* linha, long long v) {
  if (v != 0) linha->append(std::to_string(v));
}

// Splits a CSV line at ";" outside quotes, unquoting. False when a quote is
// left open.
bool separar(std::string_view linha, std::vector<std::string>* campos) {
  campos->clear();
  std::string atual;
  bool aspas = false;
  bool inicio = true;
  for (std::size_t k = 0; k < linha.size(); ++k) {
    const char c = linha[k];
    if (aspas) {
      if (c != '"') {
        atual.push_back(c);
      } else if (k + 1 < linha.size() && linha[k + 1] == '"') {
        atual.push_back('"');
        ++k;
      } else {
        aspas = false;
      }
      continue;
    }
    if (c == '"' && inicio) {
      aspas = true;
      inicio = false;
    } else if (c == ';') {
      campos->push_back(std::move(atual));
      atual.clear();
      inicio = true;
    } else {
      atual.push_back(c);
      inicio = false;
    }
  }
  if (aspas) return false;
  campos->push_back(std::move(atual));
  return true;
}

bool ler_inteiro(const std::string& s, long long minimo, long long* v) {
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *v = std::stoll(s);
  return *v >= minimo;
}

bool ler_dinheiro(const std::string& s, std::optional<std::int64_t>* v) {
  if (s.empty()) {
    v->reset();
    return true;
  }
  // "-12.34", "0.00": what texto_euros writes, nothing else.
  const std::size_t ponto = s.find('.');
  if (ponto == std::string::npos || ponto + 3 != s.size()) return false;
  const std::size_t d = s[0] == '-' ? 1 : 0;
  if (ponto == d || s.find_first_not_of("0123456789", d) != ponto ||
      s.find_first_not_of("0123456789", ponto + 1) != std::string::npos) {
    return false;
  }
  *v = ler_centimos(s.c_str());
  return true;
}

std::time_t agora() { return wallclock::calls().now(); }

// The journal's size (0 when it does not exist); -1 with errno on failure.
long long tamanho_diario() {
  struct stat st;
  if (files::calls().stat(kFicheiroDiario, &st) != 0) return errno == ENOENT ? 0 : -1;
  return static_cast<long long>(st.st_size);
}

// Cuts the journal to `n` bytes, durably.
bool cortar_diario(long long n) {
  const files::Calls& c = files::calls();
  const int fd = c.open(kFicheiroDiario, O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = c.ftruncate(fd, static_cast<off_t>(n)) == 0 && c.fsync(fd) == 0;
  const int erro = errno;
  c.close(fd);
  errno = erro;
  return ok;
}

// Reads up to n bytes of `fd` from `pos` into `b`, looping over short reads:
// fewer only at the file's end. -1 with errno on a read error.
long long ler_em(int fd, char* b, std::size_t n, long long pos) {
  const files::Calls& c = files::calls();
  std::size_t lido = 0;
  while (lido < n) {
    const ssize_t k = c.pread(fd, b + lido, n - lido, static_cast<off_t>(pos) + static_cast<off_t>(lido));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return -1;
    if (k == 0) break;
    lido += static_cast<std::size_t>(k);
  }
  return static_cast<long long>(lido);
}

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
bool fins_do_diario(int fd, long long tamanho, Fins* fins) {
  *fins = Fins::kCrLf;
  constexpr std::size_t kAmostra = 512;
  char b[kAmostra];
  long long pos = 0;
  while (pos < tamanho && pos < static_cast<long long>(kPrimeiroBloco)) {
    const std::size_t n = static_cast<std::size_t>(std::min<long long>(kAmostra, tamanho - pos));
    const long long k = ler_em(fd, b, n, pos);
    if (k < 0) return false;
    if (k == 0) {
      errno = EIO;  // shorter than it said it was
      return false;
    }
    for (long long i = 0; i < k; ++i) {
      if (b[i] == '\n') return true;
      if (b[i] != '\r') continue;
      if (i + 1 < k) {
        if (b[i + 1] != '\n') *fins = Fins::kSoCr;
        return true;
      }
      if (pos + k >= tamanho) {
        *fins = Fins::kSoCr;  // the file's last byte
        return true;
      }
      break;  // the byte after it is read with the next sample
    }
    // A CR at the sample's end is read again with the byte after it.
    pos += k > 1 ? k - 1 : k;
  }
  return true;
}

// What the journal is before a line is added to it.
struct Estado {
  long long tamanho = 0;
  Fins fins = Fins::kCrLf;
  std::string fecho;  // the bytes that end its last line when that has no line end ("" else)
};

bool estado_diario(Estado* e) {
  *e = Estado{};
  const files::Calls& c = files::calls();
  const int fd = c.open(kFicheiroDiario, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  bool ok = c.stat(kFicheiroDiario, &st) == 0;
  if (ok) {
    e->tamanho = static_cast<long long>(st.st_size);
    ok = fins_do_diario(fd, e->tamanho, &e->fins);
  }
  if (ok && e->tamanho > 0) {
    char ultimo = '\n';
    const long long k = ler_em(fd, &ultimo, 1, e->tamanho - 1);
    if (k != 1) {
      if (k == 0) errno = EIO;
      ok = false;
    } else if (e->fins == Fins::kSoCr) {
      if (ultimo != '\r' && ultimo != '\n') e->fecho = "\r";
    } else if (ultimo == '\r') {
      e->fecho = "\n";  // a CR LF cut between its two bytes
    } else if (ultimo != '\n') {
      e->fecho = "\r\n";
    }
  }
  const int erro = errno;
  c.close(fd);
  errno = erro;
  return ok;
}

// A line's text as the readers take it: without the CR of a CR LF.
std::string_view sem_cr(std::string_view l) {
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return l;
}

// A CR-only journal, read forward by the register's line reader, its lines
// then handed out newest first (see ler_para_tras).
bool ler_so_cr(const std::function<bool(std::string_view, bool)>& linha) {
  LineReader f;
  if (!f.open(kFicheiroDiario)) return errno == ENOENT;
  std::vector<std::string> linhas;
  std::string l;
  bool sem_fim = false, ultima_sem_fim = false;
  while (f.read(&l, &sem_fim)) {
    linhas.push_back(l);
    ultima_sem_fim = sem_fim;
  }
  const int erro = f.error();
  f.close();
  if (erro != 0) {
    errno = erro;
    return false;
  }
  for (std::size_t k = linhas.size(); k-- > 0;) {
    if (!linha(linhas[k], ultima_sem_fim && k + 1 == linhas.size())) break;
  }
  return true;
}

// Reads the journal's lines newest first: calls `linha` with each (line end
// stripped) until it returns false. Bytes after the last line end come
// first, as a line with `sem_fim` set (a line that lost its end, or one cut
// short). A journal with CR LF or LF line ends is read from its end in
// blocks; a CR-only one by ler_so_cr. False with errno on a read error.
bool ler_para_tras(const std::function<bool(std::string_view, bool sem_fim)>& linha) {
  const files::Calls& c = files::calls();
  const int fd = c.open(kFicheiroDiario, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  Fins fins = Fins::kCrLf;
  if (c.stat(kFicheiroDiario, &st) != 0 || !fins_do_diario(fd, static_cast<long long>(st.st_size), &fins)) {
    const int erro = errno;
    c.close(fd);
    errno = erro;
    return false;
  }
  if (fins == Fins::kSoCr) {
    c.close(fd);
    return ler_so_cr(linha);
  }
  long long fim = static_cast<long long>(st.st_size);  // end of the bytes not yet visited
  std::unique_ptr<char[]> bloco(new char[kBloco]);
  std::string cauda;     // the start of the newest unvisited line, read from a later block
  bool primeiro = true;  // no line end found yet: what is read follows the last one
  bool ok = true;
  bool continuar = true;
  // The first block is small: most readers want the newest lines only (the
  // next number, the last receipt), a few hundred bytes.
  std::size_t tamanho_bloco = kPrimeiroBloco;
  while (continuar && fim > 0) {
    const long long inicio = std::max<long long>(0, fim - static_cast<long long>(tamanho_bloco));
    tamanho_bloco = kBloco;
    const std::size_t n = static_cast<std::size_t>(fim - inicio);
    const long long k = ler_em(fd, bloco.get(), n, inicio);
    if (k != static_cast<long long>(n)) {
      if (k >= 0) errno = EIO;
      ok = false;
      break;
    }
    // Lines end at '\n'; the block's bytes after its last '\n' continue in
    // `cauda`.
    const char* p = bloco.get();
    std::size_t ate = n;  // bytes of the block not yet handed out
    while (continuar) {
      const void* q = ate > 0 ? ::memrchr(p, '\n', ate) : nullptr;
      if (q == nullptr) break;
      const std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(q) - p);
      // The bytes after this '\n' up to `ate`, followed by cauda, are one
      // line (or, the first time, what follows the last line end).
      std::string_view l(p + nl + 1, ate - nl - 1);
      std::string junta;
      if (!cauda.empty()) {
        junta.assign(l);
        junta += cauda;
        l = junta;
        cauda.clear();
      }
      if (!primeiro) {
        continuar = linha(sem_cr(l), false);
      } else if (!l.empty()) {
        continuar = linha(sem_cr(l), true);
      }
      primeiro = false;
      ate = nl;
    }
    if (!continuar) break;
    // What is left at the block's start belongs to a line that starts in an
    // earlier block (or at the file's first byte).
    cauda.insert(0, p, ate);
    fim = inicio;
  }
  // The file's first line; with no line end in the whole file, all of it
  // is one line without its end.
  if (ok && continuar && !cauda.empty()) linha(sem_cr(cauda), primeiro);
  const int erro = errno;
  c.close(fd);
  errno = erro;
  return ok;
}

// The number of the newest line, into *n: of the newest journal line, or
// larger when a line after it that no journal writes whole (damaged, or
// cut short) still starts with a number, which is then never given again.
// 0 for a journal without lines. False with errno on a read error.
// *selo, when given, gets the newest journal line's seal ("" when that line
// is from before the seal, or there is none): the next line is sealed
// after it.
bool ultimo_numero(long* n, std::string* selo = nullptr) {
  *n = 0;
  if (selo != nullptr) selo->clear();
  return ler_para_tras([&](std::string_view l, bool) {
    Movimento m;
    if (ler_movimento(l, &m)) {
      *n = std::max(*n, m.numero);
      if (selo != nullptr) *selo = m.selo;
      return false;
    }
    const std::size_t p = l.find(';');
    long long v = 0;
    if (p != std::string_view::npos && ler_inteiro(std::string(l.substr(0, p)), 1, &v)) {
      *n = std::max(*n, static_cast<long>(v));
    }
    return true;
  });
}

// Whether an operation changes the register (and so commits after its line).
bool muda_registo(Operacao op) {
  switch (op) {
    case Operacao::kCredito:
    case Operacao::kPagamento:
    case Operacao::kAnulacao:
    case Operacao::kRegisto:
    case Operacao::kEstorno:
    case Operacao::kTransferencia:
      return true;
    default:
      return false;
  }
}

// A file the terminal makes beside the register gets the register's group,
// where the system allows it (a user may give a file only a group of its
// own; else it keeps the user's, as any new file), and its permission bits.
void como_o_registo(const files::Calls& c, int fd) {
  struct stat st;
  if (c.stat(kFicheiroRegisto, &st) != 0) return;
  c.fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  c.fchmod(fd, st.st_mode & 0666);
}

// ---- The mark of an operation under way ----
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
// all zeros. False with errno when it cannot be told.
bool identidade_registo(IdRegisto* id) {
  *id = IdRegisto{};
  struct stat st;
  if (files::calls().stat(kFicheiroRegisto, &st) != 0) return errno == ENOENT;
  id->inode = static_cast<unsigned long long>(st.st_ino);
  id->tamanho = static_cast<long long>(st.st_size);
  id->segundos = static_cast<long long>(st.st_mtim.tv_sec);
  id->nanos = static_cast<long long>(st.st_mtim.tv_nsec);
  return true;
}

struct Marca {
  long numero = 0;
  int op = 0;
  int cartao = 0;
  long long inicio = 0;  // the journal's size before the bytes
  bool registo = false;  // the operation commits a change of the register after its line
  IdRegisto antes;       // the register before that commit (registo only)
  std::string bytes;     // what the operation appends
};

// FNV-1a, 64 bits: a mark that a stop cut short never reads back whole.
std::uint64_t resumo(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// "numero;op;cartao;inicio;registo;inode;tamanho;segundos;nanos;n" LF, the
// n bytes, LF, the resumo of all before it in 16 hex digits, LF.
std::string texto_marca(const Marca& m) {
  char cab[256];
  std::snprintf(cab, sizeof cab, "%ld;%d;%d;%lld;%d;%llu;%lld;%lld;%lld;%zu\n", m.numero, m.op, m.cartao,
                m.inicio, m.registo ? 1 : 0, m.antes.inode, m.antes.tamanho, m.antes.segundos, m.antes.nanos,
                m.bytes.size());
  std::string s = cab;
  s += m.bytes;
  s += '\n';
  char fim[32];
  std::snprintf(fim, sizeof fim, "%016llx\n", static_cast<unsigned long long>(resumo(s)));
  s += fim;
  return s;
}

bool ler_marca(const std::string& s, Marca* m) {
  const std::size_t nl = s.find('\n');
  if (nl == std::string::npos || s.size() < 18) return false;
  char fim[32];
  std::snprintf(fim, sizeof fim, "%016llx\n",
                static_cast<unsigned long long>(resumo(std::string_view(s).substr(0, s.size() - 17))));
  if (s.compare(s.size() - 17, 17, fim) != 0) return false;
  std::vector<std::string> c;
  if (!separar(std::string_view(s).substr(0, nl), &c) || c.size() != 10) return false;
  long long v[10];
  for (int k = 0; k < 10; ++k) {
    // Every field a number; only the time may be negative. The inode takes
    // all 64 bits.
    const std::string& t = c[k];
    if (k == 5) {
      if (t.empty() || t.size() > 20 || t.find_first_not_of("0123456789") != std::string::npos) return false;
      errno = 0;
      m->antes.inode = std::strtoull(t.c_str(), nullptr, 10);
      if (errno == ERANGE) return false;
      v[k] = 0;
      continue;
    }
    const bool negativo = k == 7 && !t.empty() && t[0] == '-';
    if (!ler_inteiro(negativo ? t.substr(1) : t, 0, &v[k])) return false;
    if (negativo) v[k] = -v[k];
  }
  if (v[0] < 1 || v[1] >= kNumOperacoes || v[2] > 2147483647 || v[4] > 1) return false;
  if (nl + 1 + static_cast<std::size_t>(v[9]) + 1 + 17 != s.size()) return false;
  m->numero = static_cast<long>(v[0]);
  m->op = static_cast<int>(v[1]);
  m->cartao = static_cast<int>(v[2]);
  m->inicio = v[3];
  m->registo = v[4] == 1;
  m->antes.tamanho = v[6];
  m->antes.segundos = v[7];
  m->antes.nanos = v[8];
  m->bytes = s.substr(nl + 1, static_cast<std::size_t>(v[9]));
  return true;
}

// Writes the mark durably (its name too, the first time). False with errno.
bool escrever_marca(const Marca& m) {
  const files::Calls& c = files::calls();
  const std::string texto = texto_marca(m);
  int fd = c.open(kFicheiroPendente, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool novo = fd >= 0;
  if (!novo) {
    if (errno != EEXIST) return false;
    fd = c.open(kFicheiroPendente, O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0) return false;
  }
  if (novo) como_o_registo(c, fd);
  bool ok = files::write_all(c, fd, texto.data(), texto.size()) >= 0 && c.fsync(fd) == 0;
  int erro = errno;
  c.close(fd);
  if (ok && novo && c.fsync_dir(".") != 0) {
    ok = false;
    erro = errno;
  }
  errno = erro;
  return ok;
}

// Empties the mark: the operation it names is done. Not synced: a mark
// that a power loss brings back names an operation whose line and commit
// are both on disk, and the start-up finds it so.
void limpar_marca() {
  const files::Calls& c = files::calls();
  const int erro = errno;
  const int fd = c.open(kFicheiroPendente, O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
  if (fd >= 0) c.close(fd);
  errno = erro;
}

void dizer(std::vector<std::string>* linhas, const std::string& s) { linhas->push_back(s); }

// Settles the operation the mark names, if any (see above). Its line goes
// when the register it announced was not committed, or, for an operation
// that changes no register, when the line is not whole; otherwise it stays.
// False when the line had to go and could not be cut: said, and the cut is
// made before the next line is appended.
bool resolver_marca(std::vector<std::string>* ditos) {
  const files::Calls& c = files::calls();
  char msg[256];
  std::string texto;
  if (!files::read_all(c, kFicheiroPendente, O_RDONLY, &texto)) {
    if (errno != ENOENT) {
      std::snprintf(msg, sizeof msg, "Erro ao ler %s (erro %d)", kFicheiroPendente, errno);
      dizer(ditos, msg);
    }
    return true;
  }
  Marca m;
  // A mark that does not read back was cut short while it was written,
  // before its line was: there is nothing of it in the journal.
  if (texto.empty() || !ler_marca(texto, &m)) {
    if (!texto.empty()) limpar_marca();
    return true;
  }
  const long long tamanho = tamanho_diario();
  std::string escrito;  // what the journal holds from where the line starts
  bool lido = tamanho >= 0;
  bool nosso = lido && tamanho >= m.inicio && tamanho - m.inicio <= static_cast<long long>(m.bytes.size());
  if (nosso && tamanho > m.inicio) {
    const files::Calls& f = files::calls();
    const int fd = f.open(kFicheiroDiario, O_RDONLY | O_CLOEXEC, 0);
    lido = fd >= 0;
    if (lido) {
      escrito.resize(static_cast<std::size_t>(tamanho - m.inicio));
      const long long k = ler_em(fd, &escrito[0], escrito.size(), m.inicio);
      const int erro = errno;
      f.close(fd);
      errno = erro;
      lido = k == static_cast<long long>(escrito.size());
      if (k >= 0 && !lido) errno = EIO;
    }
    nosso = lido && m.bytes.compare(0, escrito.size(), escrito) == 0;
  }
  if (!lido) {
    std::snprintf(msg, sizeof msg, "Erro ao ler o diario de operacoes (erro %d)", errno);
    dizer(ditos, msg);
    return true;
  }
  if (!nosso) {
    // Changed by hand since: nothing there is known to be the operation's.
    std::snprintf(
        msg, sizeof msg,
        "Diario de operacoes: operacao %ld interrompida, mas o diario mudou depois; deixado como esta",
        m.numero);
    dizer(ditos, msg);
    limpar_marca();
    return true;
  }
  bool retirar = false;
  if (!escrito.empty() && m.registo) {
    IdRegisto agora;
    if (!identidade_registo(&agora)) {
      std::snprintf(msg, sizeof msg, "Erro ao ler ficheiro de clientes (erro %d)", errno);
      dizer(ditos, msg);
      return true;  // the mark stays for the next start
    }
    retirar = agora == m.antes;
  } else if (!escrito.empty()) {
    // Changes no register: the line, once whole, is the operation made.
    const std::size_t fim =
        m.bytes.size() >= 2 && m.bytes.compare(m.bytes.size() - 2, 2, "\r\n") == 0 ? 2 : 1;
    retirar = escrito.size() + fim < m.bytes.size();
  }
  if (retirar) {
    if (!cortar_diario(m.inicio)) {
      std::snprintf(msg, sizeof msg, "Erro ao cortar o diario de operacoes (erro %d)", errno);
      dizer(ditos, msg);
      diario_cortar = m.inicio;
      return false;
    }
    if (m.registo && escrito == m.bytes) {
      std::snprintf(msg, sizeof msg,
                    "Diario de operacoes: operacao %ld (%s, cartao %d) nao chegou ao registo e foi retirada",
                    m.numero, nome_operacao(static_cast<Operacao>(m.op)), m.cartao);
      dizer(ditos, msg);
    } else {
      dizer(ditos, "Diario de operacoes: linha incompleta no fim removida (paragem a meio de uma escrita)");
    }
  }
  limpar_marca();
  return true;
}

// Whether the register holds an annulled record of the card `m` annulled,
// with the balance it had: 1 yes, 0 no, -1 when the register could not be
// read to its end.
int anulado_no_registo(const Movimento& m) {
  LineReader* f = abrir_registo_leitura();
  std::string linha;
  Registo r;
  bool achado = false;
  while (!achado && ler_linha(f, &linha)) {
    if (linha.empty() || linha[0] != '0') continue;
    linha[0] = '1';  // its fields read as an active record's
    achado = parse_record(linha, &r) && r.cartao_valido && r.cartao == m.cartao &&
             (!m.antes || r.saldo == *m.antes);
  }
  const bool erro = !achado && f->error() != 0;
  f->close();
  if (erro) return -1;
  return achado ? 1 : 0;
}

// Whether the register holds what the journal's newest change `m` left: 1
// yes, 0 no, -1 when it cannot be told.
int confere_com_registo(const Movimento& m) {
  Registo r;
  switch (m.op) {
    case Operacao::kCredito:
    case Operacao::kPagamento:
    case Operacao::kEstorno: {
      if (!m.depois) return -1;
      const int achado = procurar_cartao(m.cartao, &r);
      if (achado < 0) return -1;
      return achado == 1 && r.saldo == *m.depois ? 1 : 0;
    }
    case Operacao::kRegisto:
      return procurar_cartao(m.cartao, &r);
    case Operacao::kAnulacao:
      return anulado_no_registo(m);
    case Operacao::kTransferencia: {
      // The card the balance left: annulled at 0.00; the card it went to:
      // active at its balance after.
      if (!m.depois) return -1;
      if (m.refere > m.numero) {
        Movimento saida = m;
        saida.antes = 0;
        return anulado_no_registo(saida);
      }
      const int achado = procurar_cartao(m.cartao, &r);
      if (achado < 0) return -1;
      return achado == 1 && r.saldo == *m.depois ? 1 : 0;
    }
    default:
      return 1;
  }
}

}  // namespace

bool diario_selado = true;

const char* nome_operacao(Operacao op) {
  const int k = static_cast<int>(op);
  return k >= 0 && k < kNumOperacoes ? kNomes[k] : "?";
}

std::string linha_diario(const Movimento& m) {
  std::string l;
  l.reserve(96 + m.nome.size());
  l += std::to_string(m.numero);
  l += ';';
  l += m.quando;
  l += ';';
  l += nome_operacao(m.op);
  l += ';';
  campo_numero(&l, m.refere);
  l += ';';
  campo_numero(&l, m.cartao);
  l += ';';
  campo(&l, m.nome);
  l += ';';
  campo_dinheiro(&l, m.montante);
  l += ';';
  campo_dinheiro(&l, m.creditado);
  l += ';';
  campo_dinheiro(&l, m.antes);
  l += ';';
  campo_dinheiro(&l, m.depois);
  return l;
}

bool ler_movimento(std::string_view linha, Movimento* m) {
  std::vector<std::string> c;
  if (!separar(linha, &c)) return false;
  Movimento r;
  // A sealed line has one field more: its seal, whole.
  if (c.size() == 11 && e_selo(c[10])) {
    r.selo = c[10];
    c.pop_back();
  }
  if (c.size() != 10) return false;
  long long v = 0;
  if (!ler_inteiro(c[0], 1, &v)) return false;
  r.numero = static_cast<long>(v);
  r.quando = c[1];
  int op = 0;
  while (op < kNumOperacoes && c[2] != kNomes[op]) ++op;
  if (op == kNumOperacoes) return false;
  r.op = static_cast<Operacao>(op);
  if (!c[3].empty()) {
    if (!ler_inteiro(c[3], 1, &v)) return false;
    r.refere = static_cast<long>(v);
  }
  if (!c[4].empty()) {
    if (!ler_inteiro(c[4], 1, &v) || v > 2147483647) return false;
    r.cartao = static_cast<int>(v);
  }
  r.nome = c[5];
  if (!ler_dinheiro(c[6], &r.montante) || !ler_dinheiro(c[7], &r.creditado) ||
      !ler_dinheiro(c[8], &r.antes) || !ler_dinheiro(c[9], &r.depois)) {
    return false;
  }
  *m = std::move(r);
  return true;
}

std::string data_hora(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char s[64];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return s;
}

bool percorrer_diario(const std::function<bool(const Movimento&)>& visitar) {
  Movimento m;
  return ler_para_tras([&](std::string_view l, bool) { return !ler_movimento(l, &m) || visitar(m); });
}

bool historico_do_cartao(int numero, std::size_t maximo, std::vector<Movimento>* linhas) {
  linhas->clear();
  if (maximo == 0) return true;
  const std::string texto_cartao = std::to_string(numero);
  Movimento m;
  return ler_para_tras([&](std::string_view l, bool) {
    // The card is the fifth field; the four before it never hold ";".
    std::size_t p = 0;
    for (int k = 0; k < 4 && p != std::string_view::npos; ++k) {
      p = l.find(';', p);
      if (p != std::string_view::npos) ++p;
    }
    if (p == std::string_view::npos || l.compare(p, texto_cartao.size(), texto_cartao) != 0 ||
        p + texto_cartao.size() >= l.size() || l[p + texto_cartao.size()] != ';') {
      return true;
    }
    if (ler_movimento(l, &m) && m.cartao == numero) linhas->push_back(m);
    return linhas->size() < maximo;
  });
}

namespace {

// Appends the `n` lines `ms` (numbered one after the other) as one write
// under one mark: see acrescentar_ao_diario.
bool acrescentar_linhas(Movimento* const* ms, std::size_t n) {
  Movimento* const m = ms[0];
  const files::Calls& c = files::calls();
  diario_antes = -1;
  if (diario_cortar >= 0) {
    // A line that stands for nothing must go before another is added.
    if (!cortar_diario(diario_cortar)) return false;
    diario_cortar = -1;
    limpar_marca();
  }
  Estado e;
  if (!estado_diario(&e)) return false;
  long numero = 0;
  std::string anterior;
  if (!ultimo_numero(&numero, &anterior)) return false;
  const std::string quando = data_hora(agora());
  for (std::size_t k = 0; k < n; ++k) {
    ms[k]->numero = numero + 1 + static_cast<long>(k);
    ms[k]->quando = quando;
  }
  if (n == 2) {
    // A transfer's two lines name each other.
    ms[0]->refere = ms[1]->numero;
    ms[1]->refere = ms[0]->numero;
  }
  const char* const fim = e.fins == Fins::kSoCr ? "\r" : "\r\n";
  std::string bytes;
  if (e.tamanho == 0) {
    bytes = kCabecalhoDiarioSelado;
    bytes += fim;
  }
  bytes += e.fecho;  // a hand edit left the last line open: this one is a line of its own
  for (std::size_t k = 0; k < n; ++k) {
    // Each line sealed after the one before it: a transfer's second line
    // after its first.
    const std::string linha =
        diario_selado ? selar_linha(linha_diario(*ms[k]), anterior) : linha_diario(*ms[k]);
    ms[k]->selo = diario_selado ? linha.substr(linha.size() - kTamanhoSelo) : std::string();
    if (diario_selado) anterior = ms[k]->selo;
    bytes += linha;
    bytes += fim;
  }

  // The mark goes first: from here until the operation is done, a stop is
  // known at the next start for what it is.
  Marca marca;
  marca.numero = m->numero;
  marca.op = static_cast<int>(m->op);
  marca.cartao = m->cartao;
  marca.inicio = e.tamanho;
  marca.registo = muda_registo(m->op);
  marca.bytes = bytes;
  if (marca.registo && !identidade_registo(&marca.antes)) return false;
  if (!escrever_marca(marca)) return false;

  const bool novo = e.tamanho == 0 && c.access(kFicheiroDiario, F_OK) != 0;
  const int fd = c.open(kFicheiroDiario, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int erro = errno;
    limpar_marca();
    errno = erro;
    return false;
  }
  if (novo) como_o_registo(c, fd);
  bool ok = files::write_all(c, fd, bytes.data(), bytes.size()) >= 0 && c.fsync(fd) == 0;
  int erro = errno;
  bool cortado = true;
  if (!ok) {
    // Nothing half written stays: back to the size it had.
    if (c.ftruncate(fd, static_cast<off_t>(e.tamanho)) != 0 || c.fsync(fd) != 0) {
      diario_cortar = e.tamanho;
      cortado = false;
    }
  }
  // Once fsync succeeded the line is on disk: a failing close changes
  // nothing of that.
  c.close(fd);
  if (ok && novo && c.fsync_dir(".") != 0) {
    // Without its name durable a power cut could take the journal away
    // while the register keeps the change.
    ok = false;
    erro = errno;
    if (!cortar_diario(0)) {
      diario_cortar = 0;
      cortado = false;
    }
  }
  if (!ok) {
    // The mark stays while a cut is pending: the next start takes the
    // line back if this run cannot.
    if (cortado) limpar_marca();
    errno = erro;
    return false;
  }
  diario_antes = e.tamanho;
  // An operation that changes no register is made with its line.
  if (!marca.registo) limpar_marca();
  return true;
}

}  // namespace

bool acrescentar_ao_diario(Movimento* m) {
  Movimento* const ms[] = {m};
  return acrescentar_linhas(ms, 1);
}

bool acrescentar_par_ao_diario(Movimento* saida, Movimento* entrada) {
  Movimento* const ms[] = {saida, entrada};
  return acrescentar_linhas(ms, 2);
}

void concluir_no_diario() {
  diario_antes = -1;
  limpar_marca();
}

bool retirar_do_diario() {
  if (diario_antes < 0) return true;
  const long long n = diario_antes;
  diario_antes = -1;
  if (cortar_diario(n)) {
    limpar_marca();
    return true;
  }
  diario_cortar = n;
  return false;
}

std::vector<std::string> verificar_diario(std::string* desacordo) {
  std::vector<std::string> ditos;
  if (desacordo != nullptr) desacordo->clear();
  diario_antes = diario_cortar = -1;
  char msg[256];
  if (!resolver_marca(&ditos)) return ditos;

  // The journal's newest change, and a last line without its line end.
  Movimento ultima;
  bool tem_ultima = false, sem_fim = false, inteira = false;
  long numero_sem_fim = 0;
  const bool lido = ler_para_tras([&](std::string_view l, bool falta_fim) {
    Movimento m;
    const bool ok = ler_movimento(l, &m);
    if (falta_fim) {
      sem_fim = true;
      inteira = ok;
      numero_sem_fim = m.numero;
    }
    if (ok && muda_registo(m.op)) {
      ultima = m;
      tem_ultima = true;
      return false;
    }
    return true;
  });
  if (!lido) {
    std::snprintf(msg, sizeof msg, "Erro ao ler o diario de operacoes (erro %d)", errno);
    dizer(&ditos, msg);
    return ditos;
  }
  if (sem_fim && inteira) {
    // Every field is there: the line was written, only its end is missing.
    Estado e;
    const files::Calls& c = files::calls();
    bool ok = estado_diario(&e);
    if (ok && !e.fecho.empty()) {
      const int fd = c.open(kFicheiroDiario, O_WRONLY | O_APPEND | O_CLOEXEC, 0);
      ok = fd >= 0;
      if (ok) {
        ok = files::write_all(c, fd, e.fecho.data(), e.fecho.size()) >= 0 && c.fsync(fd) == 0;
        const int erro = errno;
        c.close(fd);
        errno = erro;
      }
    }
    if (ok) {
      std::snprintf(msg, sizeof msg,
                    "Diario de operacoes: operacao %ld sem fim de linha; fim de linha acrescentado",
                    numero_sem_fim);
    } else {
      std::snprintf(msg, sizeof msg, "Erro ao gravar o diario de operacoes (erro %d)", errno);
    }
    dizer(&ditos, msg);
  } else if (sem_fim) {
    // Not known to be anything this terminal left unfinished: never cut.
    dizer(&ditos, "Diario de operacoes: ultima linha incompleta, deixada como esta");
  }
  // (A register that cannot be opened is the start-up's own stop, not a
  // story told differently.)
  if (tem_ultima && files::can_open(files::calls(), kFicheiroRegisto, O_RDONLY) &&
      confere_com_registo(ultima) == 0) {
    std::snprintf(msg, sizeof msg, "Registo e diario nao conferem: operacao %ld", ultima.numero);
    dizer(&ditos, msg);
    if (desacordo != nullptr) *desacordo = msg;
  }
  return ditos;
}

bool conferir_selos(ResultadoSelos* selos, const std::function<void(const Movimento&)>& cada) {
  *selos = ResultadoSelos{};
  ConferirSelos conferir;
  LineReader f;
  if (!f.open(kFicheiroDiario)) return errno == ENOENT;
  std::string l;
  Movimento m;
  while (f.read(&l)) {
    if (!cada) {
      conferir.linha(l);
    } else if (conferir.linha(l, &m)) {
      cada(m);
    }
  }
  const int erro = f.error();
  f.close();
  *selos = conferir.fim();
  errno = erro;
  return erro == 0;
}

std::string quebra_no_diario() {
  ResultadoSelos r;
  if (!conferir_selos(&r) || r.quebra == Quebra::kNenhuma) return "";
  return "Diario alterado fora do terminal: linha " + std::to_string(r.linha_quebra);
}
