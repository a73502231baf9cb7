// The journal's line format and its reading from the end: a line written
// and read back, the file read newest line first, the look-ups over it.
// The writing is in diario_escrita.cpp, the start-up check and the seals
// in diario_verificacao.cpp.
#include "register/diario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/lines.h"
#include "register/diario_interno.h"
#include "register/dinheiro.h"
#include "register/selo.h"

namespace {

using diario::kNumOperacoes;
using diario::ler_inteiro;
using diario::ler_para_tras;
using diario::separar;

constexpr const char* kNomes[] = {"CREDITO",     "PAGAMENTO", "ANULACAO", "REGISTO",      "ESTORNO",
                                  "REIMPRESSAO", "GAVETA",    "FECHO",    "TRANSFERENCIA"};
static_assert(sizeof kNomes / sizeof kNomes[0] == kNumOperacoes, "one name per operation");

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

// A line's text as the readers take it: without the CR of a CR LF.
std::string_view sem_cr(std::string_view l) {
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return l;
}

// A CR-only journal, read forward by the register's line reader, its lines
// then handed out newest first (see ler_para_tras).
bool ler_so_cr(const std::function<bool(std::string_view, bool)>& linha) {
  LineReader f;
  if (const Status s = f.open(kFicheiroDiario); !s.ok()) return s.code() == ENOENT;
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

// One block's share of ler_blocos_para_tras: hands `linha` the lines that
// end in the `n` bytes at `p`, newest first, the newest of them joined to
// *cauda (the start of the line after it, read from a later block).
// *primeiro: no line end met yet, so that the bytes after the first one
// met are what follows the journal's last line end (handed out with
// sem_fim set, and not at all when there are none). Leaves in *cauda what
// is left at the block's start: the end of a line that starts in an
// earlier block (or at the file's first byte). False once `linha` returned
// false.
bool linhas_do_bloco(const char* p, std::size_t n, std::string* cauda, bool* primeiro,
                     const std::function<bool(std::string_view, bool sem_fim)>& linha) {
  // Lines end at '\n'; the block's bytes after its last '\n' continue in
  // *cauda.
  std::size_t ate = n;  // bytes of the block not yet handed out
  for (;;) {
    const void* q = ate > 0 ? ::memrchr(p, '\n', ate) : nullptr;
    if (q == nullptr) break;
    const std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(q) - p);
    // The bytes after this '\n' up to `ate`, followed by cauda, are one
    // line (or, the first time, what follows the last line end).
    std::string_view l(p + nl + 1, ate - nl - 1);
    std::string junta;
    if (!cauda->empty()) {
      junta.assign(l);
      junta += *cauda;
      l = junta;
      cauda->clear();
    }
    bool continuar = true;
    if (!*primeiro) {
      continuar = linha(sem_cr(l), false);
    } else if (!l.empty()) {
      continuar = linha(sem_cr(l), true);
    }
    *primeiro = false;
    if (!continuar) return false;
    ate = nl;
  }
  cauda->insert(0, p, ate);
  return true;
}

}  // namespace

namespace diario {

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

}  // namespace diario

namespace {

// ler_para_tras over a journal with CR LF or LF line ends, open as `fd`,
// `tamanho` bytes long: read from its end in blocks, the first one small.
// False with errno on a read error.
bool ler_blocos_para_tras(int fd, long long tamanho,
                          const std::function<bool(std::string_view, bool sem_fim)>& linha) {
  long long fim = tamanho;  // end of the bytes not yet visited
  std::unique_ptr<char[]> bloco(new char[kBloco]);
  std::string cauda;     // the start of the newest unvisited line, read from a later block
  bool primeiro = true;  // no line end found yet: what is read follows the last one
  // The first block is small: most readers want the newest lines only (the
  // next number, the last receipt), a few hundred bytes.
  std::size_t tamanho_bloco = kPrimeiroBloco;
  while (fim > 0) {
    const long long inicio = std::max<long long>(0, fim - static_cast<long long>(tamanho_bloco));
    tamanho_bloco = kBloco;
    const std::size_t n = static_cast<std::size_t>(fim - inicio);
    const long long k = diario::ler_em(fd, bloco.get(), n, inicio);
    if (k != static_cast<long long>(n)) {
      if (k >= 0) errno = EIO;
      return false;
    }
    if (!linhas_do_bloco(bloco.get(), n, &cauda, &primeiro, linha)) return true;
    fim = inicio;
  }
  // The file's first line; with no line end in the whole file, all of it
  // is one line without its end.
  if (!cauda.empty()) linha(sem_cr(cauda), primeiro);
  return true;
}

}  // namespace

namespace diario {

// A journal with CR LF or LF line ends is read from its end in blocks; a
// CR-only one forward, by ler_so_cr.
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
  const bool ok = ler_blocos_para_tras(fd, static_cast<long long>(st.st_size), linha);
  const int erro = errno;
  c.close(fd);
  errno = erro;
  return ok;
}

bool ultimo_numero(long* n, std::string* selo) {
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

}  // namespace diario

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

std::string texto_falha_diario(int erro) {
  return "Erro ao gravar o diario de operacoes (erro " + std::to_string(erro) + ")";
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
