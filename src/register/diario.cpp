#include "register/diario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "funcoes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "register/dinheiro.h"
#include "register/registo.h"

namespace {

constexpr const char* kNomes[] = {"CREDITO", "PAGAMENTO", "ANULACAO", "REGISTO",
                                  "ESTORNO", "REIMPRESSAO", "GAVETA", "FECHO"};
constexpr int kNumOperacoes = 8;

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

// The last byte of the journal ('\n' when it is empty or missing).
bool ultimo_byte(long long tamanho, char* b) {
  *b = '\n';
  if (tamanho <= 0) return true;
  const files::Calls& c = files::calls();
  const int fd = c.open(kFicheiroDiario, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t k = c.pread(fd, b, 1, static_cast<off_t>(tamanho - 1));
  const int erro = errno;
  c.close(fd);
  errno = erro;
  if (k == 1) return true;
  if (k == 0) errno = EIO;
  return false;
}

// Reads the journal backwards: calls `linha` with each whole line (line end
// stripped) and the offset where it starts, newest first, until it returns
// false. Bytes after the last line end (a line cut short) are given to
// `resto` instead, with their offset. False with errno on a read error.
bool ler_para_tras(const std::function<bool(std::string_view, long long)>& linha,
                   const std::function<void(long long)>& resto = nullptr) {
  const files::Calls& c = files::calls();
  const int fd = c.open(kFicheiroDiario, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  if (c.stat(kFicheiroDiario, &st) != 0) {
    const int erro = errno;
    c.close(fd);
    errno = erro;
    return false;
  }
  long long fim = static_cast<long long>(st.st_size);  // end of the bytes not yet visited
  std::unique_ptr<char[]> bloco(new char[kBloco]);
  std::string cauda;  // the start of the newest unvisited line, read from a later block
  bool primeiro = true;
  bool ok = true;
  bool continuar = true;
  // The first block is small: most readers want the newest lines only (the
  // next number, the last receipt), a few hundred bytes.
  std::size_t tamanho_bloco = kPrimeiroBloco;
  while (continuar && fim > 0) {
    const long long inicio = std::max<long long>(0, fim - static_cast<long long>(tamanho_bloco));
    tamanho_bloco = kBloco;
    const std::size_t n = static_cast<std::size_t>(fim - inicio);
    std::size_t lido = 0;
    while (lido < n) {
      const ssize_t k = c.pread(fd, bloco.get() + lido, n - lido, static_cast<off_t>(inicio) + lido);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        if (k == 0) errno = EIO;
        ok = false;
        break;
      }
      lido += static_cast<std::size_t>(k);
    }
    if (!ok) break;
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
      std::string_view depois(p + nl + 1, ate - nl - 1);
      const long long inicio_linha = inicio + static_cast<long long>(nl) + 1;
      if (primeiro) {
        primeiro = false;
        if (!depois.empty() || !cauda.empty()) {
          if (resto) resto(inicio_linha);
        }
        cauda.clear();
      } else {
        std::string_view l = depois;
        std::string junta;
        if (!cauda.empty()) {
          junta.assign(depois);
          junta += cauda;
          l = junta;
          cauda.clear();
        }
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        continuar = linha(l, inicio_linha);
      }
      ate = nl;
    }
    if (!continuar) break;
    // What is left at the block's start belongs to a line that starts in an
    // earlier block (or at the file's first byte).
    cauda.insert(0, p, ate);
    if (primeiro && inicio == 0) {
      // No line end in the whole file: all of it is a line cut short.
      primeiro = false;
      if (resto && !cauda.empty()) resto(0);
      cauda.clear();
    }
    fim = inicio;
  }
  if (ok && continuar && !primeiro && !cauda.empty()) {
    std::string_view l = cauda;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    linha(l, 0);
  }
  const int erro = errno;
  c.close(fd);
  errno = erro;
  return ok;
}

// Whether the register holds the change that `m` announced: 1 yes, 0 no
// (the register is as before it), -1 when it cannot be told.
int no_registo(const Movimento& m) {
  switch (m.op) {
    case Operacao::kCredito:
    case Operacao::kPagamento:
    case Operacao::kEstorno:
    case Operacao::kAnulacao:
    case Operacao::kRegisto:
      break;
    default:
      return 1;  // changes no balance: nothing to miss
  }
  Registo r;
  const int achado = procurar_cartao(m.cartao, &r);
  if (achado < 0) return -1;
  switch (m.op) {
    case Operacao::kCredito:
    case Operacao::kPagamento:
    case Operacao::kEstorno:
      if (!m.antes || !m.depois || *m.antes == *m.depois) return 1;  // no change to miss
      if (achado && r.saldo == *m.depois) return 1;
      if (achado && r.saldo == *m.antes) return 0;
      return -1;
    case Operacao::kAnulacao:
      return achado ? 0 : 1;
    case Operacao::kRegisto:
      return achado ? 1 : 0;
    default:
      return 1;
  }
}

void dizer(std::vector<std::string>* linhas, const std::string& s) { linhas->push_back(s); }

}  // namespace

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
  if (!separar(linha, &c) || c.size() != 10) return false;
  Movimento r;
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
  if (!ler_dinheiro(c[6], &r.montante) || !ler_dinheiro(c[7], &r.creditado) || !ler_dinheiro(c[8], &r.antes) ||
      !ler_dinheiro(c[9], &r.depois)) {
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
  return ler_para_tras([&](std::string_view l, long long) { return !ler_movimento(l, &m) || visitar(m); });
}

bool historico_do_cartao(int numero, std::size_t maximo, std::vector<Movimento>* linhas) {
  linhas->clear();
  if (maximo == 0) return true;
  const std::string texto_cartao = std::to_string(numero);
  Movimento m;
  return ler_para_tras([&](std::string_view l, long long) {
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

bool acrescentar_ao_diario(Movimento* m) {
  const files::Calls& c = files::calls();
  diario_antes = -1;
  if (diario_cortar >= 0) {
    // A line that stands for nothing must go before another is added.
    if (!cortar_diario(diario_cortar)) return false;
    diario_cortar = -1;
  }
  const long long tamanho = tamanho_diario();
  if (tamanho < 0) return false;
  char ultimo = '\n';
  if (!ultimo_byte(tamanho, &ultimo)) return false;
  // The number after the newest line's.
  long numero = 0;
  if (!percorrer_diario([&](const Movimento& u) {
        numero = u.numero;
        return false;
      })) {
    return false;
  }
  m->numero = numero + 1;
  m->quando = data_hora(agora());
  std::string bytes;
  if (tamanho == 0) {
    bytes = kCabecalhoDiario;
    bytes += "\r\n";
  } else if (ultimo != '\n') {
    bytes = "\r\n";  // a hand edit left the last line open: this one is a line of its own
  }
  bytes += linha_diario(*m);
  bytes += "\r\n";

  const bool novo = tamanho == 0 && c.access(kFicheiroDiario, F_OK) != 0;
  const int fd = c.open(kFicheiroDiario, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (novo) {
    // The journal gets the register's permission bits, as the list does.
    struct stat st;
    if (c.stat(kFicheiroRegisto, &st) == 0) c.fchmod(fd, st.st_mode & 0666);
  }
  bool ok = files::write_all(c, fd, bytes.data(), bytes.size()) >= 0 && c.fsync(fd) == 0;
  int erro = errno;
  if (!ok) {
    // Nothing half written stays: back to the size it had.
    if (c.ftruncate(fd, static_cast<off_t>(tamanho)) != 0 || c.fsync(fd) != 0) diario_cortar = tamanho;
  }
  // Once fsync succeeded the line is on disk: a failing close changes
  // nothing of that.
  c.close(fd);
  if (ok && novo && c.fsync_dir(".") != 0) {
    // Without its name durable a power cut could take the journal away
    // while the register keeps the change.
    ok = false;
    erro = errno;
    if (!cortar_diario(0)) diario_cortar = 0;
  }
  if (!ok) {
    errno = erro;
    return false;
  }
  diario_antes = tamanho;
  return true;
}

bool retirar_do_diario() {
  if (diario_antes < 0) return true;
  const long long n = diario_antes;
  diario_antes = -1;
  if (cortar_diario(n)) return true;
  diario_cortar = n;
  return false;
}

std::vector<std::string> verificar_diario() {
  std::vector<std::string> ditos;
  diario_antes = diario_cortar = -1;
  char msg[256];
  long long cortar_em = -1;
  Movimento ultimo;
  long long inicio_ultimo = -1;
  const bool lido = ler_para_tras(
      [&](std::string_view l, long long inicio) {
        if (ler_movimento(l, &ultimo)) {
          inicio_ultimo = inicio;
          return false;
        }
        return true;  // the heading, or a line no journal writes: look further back
      },
      [&](long long inicio) { cortar_em = inicio; });
  if (!lido) {
    std::snprintf(msg, sizeof msg, "Erro ao ler o diario de operacoes (erro %d)", errno);
    dizer(&ditos, msg);
    return ditos;
  }
  if (cortar_em >= 0) {
    if (cortar_diario(cortar_em)) {
      dizer(&ditos, "Diario de operacoes: linha incompleta no fim removida (paragem a meio de uma escrita)");
    } else {
      std::snprintf(msg, sizeof msg, "Erro ao cortar o diario de operacoes (erro %d)", errno);
      dizer(&ditos, msg);
      diario_cortar = cortar_em;
      return ditos;
    }
  }
  if (inicio_ultimo < 0) return ditos;
  const int feito = no_registo(ultimo);
  if (feito == 0) {
    if (cortar_diario(inicio_ultimo)) {
      std::snprintf(msg, sizeof msg,
                    "Diario de operacoes: operacao %ld (%s, cartao %d) nao chegou ao registo e foi retirada",
                    ultimo.numero, nome_operacao(ultimo.op), ultimo.cartao);
    } else {
      std::snprintf(msg, sizeof msg, "Erro ao cortar o diario de operacoes (erro %d)", errno);
      diario_cortar = inicio_ultimo;
    }
    dizer(&ditos, msg);
  } else if (feito < 0) {
    std::snprintf(msg, sizeof msg, "Diario de operacoes: operacao %ld (%s, cartao %d) nao confere com o registo",
                  ultimo.numero, nome_operacao(ultimo.op), ultimo.cartao);
    dizer(&ditos, msg);
  }
  return ditos;
}
