// The journal's writing: a line appended under the mark of its operation,
// the mark emptied once the operation is done, and the line taken back when
// its commit failed. The line format and the reading are in diario.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "register/diario.h"
#include "register/diario_interno.h"
#include "register/registo.h"
#include "register/selo.h"

namespace {

using diario::Marca;

// The journal's size before the line last appended, where
// retirar_do_diario() cuts it back to; -1 when there is none to take back.
long long g_tamanho_antes = -1;
// The size a take-back's cut that failed is to make the journal, before the
// next line is appended; -1 when none is pending.
long long g_corte_pendente = -1;

std::time_t agora() { return wallclock::calls().now(); }

// A file the terminal makes beside the register gets the register's group,
// where the system allows it (a user may give a file only a group of its
// own; else it keeps the user's, as any new file), and its permission bits.
void como_o_registo(const files::Calls& c, int fd) {
  struct stat st;
  if (c.stat(kFicheiroRegisto, &st) != 0) return;
  c.fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  c.fchmod(fd, st.st_mode & 0666);
}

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

// The journal could not take a line, for errno `erro` (which errno is left
// holding too), with the words of texto_falha_diario.
Status falha_no_diario(int erro) {
  Status falha = Status::Error(erro, texto_falha_diario(erro));
  errno = erro;
  return falha;
}

// Writes the mark durably (its name too, the first time). Fails as
// falha_no_diario, with the failed call's errno.
Status escrever_marca(const Marca& m) {
  const files::Calls& c = files::calls();
  const std::string texto = texto_marca(m);
  int fd = c.open(kFicheiroPendente, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool novo = fd >= 0;
  if (!novo) {
    if (errno != EEXIST) return falha_no_diario(errno);
    fd = c.open(kFicheiroPendente, O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0) return falha_no_diario(errno);
  }
  if (novo) como_o_registo(c, fd);
  bool ok = files::write_all(c, fd, texto.data(), texto.size()) >= 0 && c.fsync(fd) == 0;
  int erro = errno;
  c.close(fd);
  if (ok && novo && c.fsync_dir(".") != 0) {
    ok = false;
    erro = errno;
  }
  return ok ? Status() : falha_no_diario(erro);
}

}  // namespace

namespace diario {

long long tamanho_diario() {
  struct stat st;
  if (files::calls().stat(kFicheiroDiario, &st) != 0) return errno == ENOENT ? 0 : -1;
  return static_cast<long long>(st.st_size);
}

Status cortar_diario(long long n) {
  const files::Calls& c = files::calls();
  const int fd = c.open(kFicheiroDiario, O_WRONLY | O_CLOEXEC, 0);
  bool ok = fd >= 0;
  if (ok) ok = c.ftruncate(fd, static_cast<off_t>(n)) == 0 && c.fsync(fd) == 0;
  const int erro = errno;
  if (fd >= 0) c.close(fd);
  if (ok) return Status();
  Status falha =
      Status::Error(erro, "Erro ao cortar o diario de operacoes (erro " + std::to_string(erro) + ")");
  errno = erro;
  return falha;
}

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

Status identidade_registo(IdRegisto* id) {
  *id = IdRegisto{};
  struct stat st;
  if (files::calls().stat(kFicheiroRegisto, &st) != 0) {
    const int erro = errno;
    if (erro == ENOENT) return Status();
    Status falha = falha_leitura_registo(erro);
    errno = erro;
    return falha;
  }
  id->inode = static_cast<unsigned long long>(st.st_ino);
  id->tamanho = static_cast<long long>(st.st_size);
  id->segundos = static_cast<long long>(st.st_mtim.tv_sec);
  id->nanos = static_cast<long long>(st.st_mtim.tv_nsec);
  return Status();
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

void limpar_marca() {
  const files::Calls& c = files::calls();
  const int erro = errno;
  const int fd = c.open(kFicheiroPendente, O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
  if (fd >= 0) c.close(fd);
  errno = erro;
}

void adiar_corte(long long n) { g_corte_pendente = n; }

}  // namespace diario

namespace {

using diario::cortar_diario;
using diario::Estado;
using diario::limpar_marca;

// A line that stands for nothing (a take-back whose cut failed) goes before
// another is added: the cut made and the mark emptied. The cut's failure
// (errno set too) while it still fails.
Status fazer_corte_pendente() {
  if (g_corte_pendente < 0) return Status();
  if (Status s = cortar_diario(g_corte_pendente); !s.ok()) return s;
  g_corte_pendente = -1;
  limpar_marca();
  return Status();
}

// Numbers the `n` lines `ms` one after the other from `ultimo` + 1, all
// stamped with the clock's time now; a transfer's two lines name each
// other.
void numerar(Movimento* const* ms, std::size_t n, long ultimo) {
  const std::string quando = data_hora(agora());
  for (std::size_t k = 0; k < n; ++k) {
    ms[k]->numero = ultimo + 1 + static_cast<long>(k);
    ms[k]->quando = quando;
  }
  if (n == 2) {
    ms[0]->refere = ms[1]->numero;
    ms[1]->refere = ms[0]->numero;
  }
}

// The bytes that add the `n` lines `ms` to the journal `e`: its heading
// first when it is empty, the end of its last line when that has none, then
// each line with the journal's line end, sealed after the one before it
// (`anterior` the seal of the journal's newest line) while diario_selado
// is true; each line's seal into its selo.
std::string bytes_das_linhas(Movimento* const* ms, std::size_t n, const Estado& e, std::string anterior) {
  const char* const fim = e.fins == diario::Fins::kSoCr ? "\r" : "\r\n";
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
  return bytes;
}

// The mark of the operation `m` whose lines are `bytes`, appended to a
// journal `inicio` bytes long. False with errno when the register's
// identity, which an operation that changes it keeps, cannot be told.
bool marca_da_operacao(const Movimento& m, long long inicio, const std::string& bytes, Marca* marca) {
  marca->numero = m.numero;
  marca->op = static_cast<int>(m.op);
  marca->cartao = m.cartao;
  marca->inicio = inicio;
  marca->registo = diario::muda_registo(m.op);
  marca->bytes = bytes;
  return !marca->registo || diario::identidade_registo(&marca->antes).ok();
}

// Appends `bytes` to the journal, `tamanho` bytes long, durably: fsynced,
// and the folder fsynced when the journal is new (a new journal gets the
// register's group and permission bits). Fails as falha_no_diario when
// they could not be written: the journal is cut back to `tamanho` and the
// mark emptied; when that cut fails too, the cut is left pending and the
// mark stays, for this run's next line or the next start.
Status gravar_no_diario(const std::string& bytes, long long tamanho) {
  const files::Calls& c = files::calls();
  const bool novo = tamanho == 0 && c.access(kFicheiroDiario, F_OK) != 0;
  const int fd = c.open(kFicheiroDiario, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int erro = errno;
    limpar_marca();
    return falha_no_diario(erro);
  }
  if (novo) como_o_registo(c, fd);
  bool ok = files::write_all(c, fd, bytes.data(), bytes.size()) >= 0 && c.fsync(fd) == 0;
  int erro = errno;
  bool cortado = true;
  if (!ok) {
    // Nothing half written stays: back to the size it had.
    if (c.ftruncate(fd, static_cast<off_t>(tamanho)) != 0 || c.fsync(fd) != 0) {
      g_corte_pendente = tamanho;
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
    if (!cortar_diario(0).ok()) {
      g_corte_pendente = 0;
      cortado = false;
    }
  }
  if (!ok) {
    // The mark stays while a cut is pending: the next start takes the
    // line back if this run cannot.
    if (cortado) limpar_marca();
    return falha_no_diario(erro);
  }
  return Status();
}

// Appends the `n` lines `ms` (numbered one after the other) as one write
// under one mark: see acrescentar_ao_diario.
Status acrescentar_linhas(Movimento* const* ms, std::size_t n) {
  g_tamanho_antes = -1;
  if (Status s = fazer_corte_pendente(); !s.ok()) return falha_no_diario(s.code());
  Estado e;
  if (!diario::estado_diario(&e)) return falha_no_diario(errno);
  long ultimo = 0;
  std::string anterior;
  if (!diario::ultimo_numero(&ultimo, &anterior)) return falha_no_diario(errno);
  numerar(ms, n, ultimo);
  const std::string bytes = bytes_das_linhas(ms, n, e, anterior);
  // The mark goes first: from here until the operation is done, a stop is
  // known at the next start for what it is.
  Marca marca;
  if (!marca_da_operacao(*ms[0], e.tamanho, bytes, &marca)) return falha_no_diario(errno);
  if (Status s = escrever_marca(marca); !s.ok()) return s;
  if (Status s = gravar_no_diario(bytes, e.tamanho); !s.ok()) return s;
  g_tamanho_antes = e.tamanho;
  // An operation that changes no register is made with its line.
  if (!marca.registo) limpar_marca();
  return Status();
}

}  // namespace

bool diario_selado = true;

Status acrescentar_ao_diario(Movimento* m) {
  Movimento* const ms[] = {m};
  return acrescentar_linhas(ms, 1);
}

Status acrescentar_par_ao_diario(Movimento* saida, Movimento* entrada) {
  Movimento* const ms[] = {saida, entrada};
  return acrescentar_linhas(ms, 2);
}

void concluir_no_diario() {
  g_tamanho_antes = -1;
  limpar_marca();
}

Status retirar_do_diario() {
  if (g_tamanho_antes < 0) return Status();
  const long long n = g_tamanho_antes;
  g_tamanho_antes = -1;
  Status s = cortar_diario(n);
  if (s.ok()) {
    limpar_marca();
  } else {
    g_corte_pendente = n;
  }
  return s;
}

void repor_diario() {
  g_tamanho_antes = g_corte_pendente = -1;
  diario_selado = true;
}

bool corte_pendente_no_diario() { return g_corte_pendente >= 0; }
