#include "register/registo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "funcoes.h"
#include "platform/console.h"
#include "register/dinheiro.h"
#include "register/ficheiros.h"

namespace {

// The pass streams read and write through large buffers: a register of a
// million lines then costs a few dozen system calls each way. At most one
// register stream and one scratch stream of a pass are open at a time.
constexpr std::size_t kBufferPasse = std::size_t{1} << 20;
alignas(64) char buffer_cliente[kBufferPasse];
alignas(64) char buffer_temp[kBufferPasse];

#ifndef __GLIBC__
// getdelim's line buffer, kept from line to line so that reading allocates
// only when a line is longer than every line before it.
char* linha_buf = nullptr;
std::size_t linha_cap = 0;
#endif

// The scratch stream is a stdio stream whose writes go through the file
// seam (ficheiros.h), so that a full disk while the scratch file is written
// is seen like any other failed write.
//
// It writes every block twice: into the scratch file and into the new
// register, "data_cliente.dat.novo", created fresh when the pass opens. So
// the new register is complete when the pass ends, and both files have been
// going to the disk while the pass ran (their write-back starts every
// ficheiros::kAdiantar bytes): the commit only makes them durable and
// renames. A pass that ends without a commit removes the new file; one whose
// new file cannot be created still commits, by copying the scratch file.
//
// The scratch file is written over its old bytes from the start instead of
// being emptied first, and is cut to what the pass wrote when the stream is
// flushed for the commit or closed: freeing and allocating again the blocks
// of a large file costs more than the rest of its rewrite. So while a pass
// runs, the scratch file may still end with the previous pass's lines; at
// every commit and close it holds exactly the lines written.
struct Rascunho {
  int fd = -1;       // temp_cliente.dat
  int fd_novo = -1;  // data_cliente.dat.novo, or -1
  FILE* stream = nullptr;
  off_t escrito = 0;    // bytes written so far (to each file)
  off_t adiantado = 0;  // write-back started up to here
};
Rascunho rascunho;

ssize_t rascunho_escrever(void* c, const char* dados, std::size_t n) {
  auto* r = static_cast<Rascunho*>(c);
  ficheiros::Env& e = ficheiros::env();
  // A cookie write reports failure by returning 0.
  if (ficheiros::escrever_tudo(e, r->fd, dados, n) < 0) return 0;
  if (r->fd_novo >= 0 &&
      !ficheiros::copiar_bloco(e, r->fd, r->escrito, static_cast<off_t>(n), r->fd_novo, dados)) {
    return 0;
  }
  r->escrito += static_cast<off_t>(n);
  if (r->escrito - r->adiantado >= ficheiros::kAdiantar) {
    e.adiantar(r->fd, r->adiantado, r->escrito - r->adiantado);
    if (r->fd_novo >= 0) e.adiantar(r->fd_novo, r->adiantado, r->escrito - r->adiantado);
    r->adiantado = r->escrito;
  }
  return static_cast<ssize_t>(n);
}

int rascunho_fechar(void* c) {
  auto* r = static_cast<Rascunho*>(c);
  ficheiros::Env& e = ficheiros::env();
  if (r->fd_novo >= 0) ficheiros::abandonar_novo(e, r->fd_novo, kFicheiroRegisto);
  const bool cortado = e.truncar(r->fd, r->escrito) == 0;
  const int res = e.fechar(r->fd);
  r->fd = r->fd_novo = -1;
  r->stream = nullptr;
  return res == 0 && cortado ? 0 : EOF;
}

// Opens the scratch file for a pass, created if missing, written from its
// first byte, and creates the new register beside the old one (see
// Rascunho). nullptr when the scratch file cannot be opened.
FILE* abrir_rascunho() {
  if (rascunho.stream) {  // never two scratch streams at once
    if (temp == rascunho.stream) temp = nullptr;
    std::fclose(rascunho.stream);
  }
  ficheiros::Env& e = ficheiros::env();
  const int fd = e.abrir(kFicheiroTemp, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  rascunho.fd = fd;
  rascunho.fd_novo = ficheiros::criar_novo(e, kFicheiroRegisto);
  rascunho.escrito = rascunho.adiantado = 0;
  cookie_io_functions_t funcoes{};
  funcoes.write = rascunho_escrever;
  funcoes.close = rascunho_fechar;
  FILE* s = fopencookie(&rascunho, "w", funcoes);
  if (!s) {
    if (rascunho.fd_novo >= 0) ficheiros::abandonar_novo(e, rascunho.fd_novo, kFicheiroRegisto);
    e.fechar(fd);
    rascunho.fd = rascunho.fd_novo = -1;
    return nullptr;
  }
  std::setvbuf(s, buffer_temp, _IOFBF, sizeof buffer_temp);
  rascunho.stream = s;
  return s;
}

FILE* abrir_registo_passe() {
  FILE* f = std::fopen(kFicheiroRegisto, "r");
  if (f) std::setvbuf(f, buffer_cliente, _IOFBF, sizeof buffer_cliente);
  return f;
}

void fechar(FILE** f) {
  if (*f) std::fclose(*f);
  *f = nullptr;
}

void relatar_falha(int erro) {
  std::fprintf(stderr, "Erro ao gravar ficheiro de clientes (erro %d)\n", erro);
  std::fflush(stderr);
}

// atoi's reading of a card field (leading blanks, an optional sign, digits),
// without its undefined overflow. True when the value is within 1..INT_MAX.
bool valor_cartao(std::string_view s, int* valor) {
  std::size_t p = 0;
  while (p < s.size() && (s[p] == ' ' || (s[p] >= '\t' && s[p] <= '\r'))) ++p;  // isspace
  bool negativo = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negativo = s[p++] == '-';
  long long v = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    v = v * 10 + (s[p] - '0');
    if (v > INT_MAX) return false;  // any further digit only makes it larger
    ++p;
  }
  if (negativo || v < 1) return false;
  *valor = static_cast<int>(v);
  return true;
}

// The first `c` in [p, fim), or fim; [linha, fim) is the whole line, p
// within it. Fields are a few characters long, where memchr's set-up costs
// more than the search: this looks at eight bytes at a time, and for the
// last few reads the line's last eight bytes again rather than past its end.
inline const char* achar(const char* linha, const char* p, const char* fim, char c) {
  constexpr std::uint64_t kUns = 0x0101010101010101ull;
  constexpr std::uint64_t kBaixos = 0x7f7f7f7f7f7f7f7full;
  const std::uint64_t procurado = kUns * static_cast<unsigned char>(c);
  // Bit 7 set in exactly the bytes of w equal to c (no carry crosses bytes).
  auto iguais = [&](std::uint64_t w) {
    const std::uint64_t x = w ^ procurado;
    return ~(((x & kBaixos) + kBaixos) | x | kBaixos);
  };
  std::uint64_t w;
  for (; fim - p >= 8; p += 8) {
    std::memcpy(&w, p, 8);
    if (const std::uint64_t m = iguais(w)) return p + (__builtin_ctzll(m) >> 3);
  }
  if (p == fim) return fim;
  if (fim - linha >= 8) {
    const char* const base = fim - 8;
    std::memcpy(&w, base, 8);
    const std::uint64_t m = iguais(w) & (~std::uint64_t{0} << (8 * (p - base)));
    return m ? base + (__builtin_ctzll(m) >> 3) : fim;
  }
  while (p < fim && *p != c) ++p;
  return p;
}

// Copies n bytes between buffers that do not overlap. Fields and lines are
// mostly under 64 bytes, where a call to memcpy costs more than the copy:
// up to 64 bytes are moved as two overlapping blocks of fixed size, which
// compile to plain loads and stores.
inline void copiar(char* d, const char* p, std::size_t n) {
  if (n > 64) {
    std::memcpy(d, p, n);
  } else if (n >= 32) {
    std::memcpy(d, p, 32);
    std::memcpy(d + n - 32, p + n - 32, 32);
  } else if (n >= 16) {
    std::memcpy(d, p, 16);
    std::memcpy(d + n - 16, p + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, p, 8);
    std::memcpy(d + n - 8, p + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, p, 4);
    std::memcpy(d + n - 4, p + n - 4, 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) d[k] = p[k];
  }
}

// *s = [p, p+n). A line's fields and the line itself keep about the same
// lengths from one line to the next, so this is mostly a copy into a string
// of the right size already, without a call into the library.
inline void copiar_texto(std::string* s, const char* p, std::size_t n) {
  if (n != s->size()) s->resize(n);
  copiar(&(*s)[0], p, n);
}

// Copies every line of the register stream `de` to `para`, each with CR LF.
void copiar_linhas(FILE* de, FILE* para) {
  std::string linha;
  while (ler_linha(de, &linha)) escrever_linha(para, linha);
}

}  // namespace

bool parse_record(std::string_view linha, Registo* r) {
  r->ativo = false;
  r->cartao_valido = false;
  r->cartao = 0;
  r->saldo = 0;
  if (linha.empty() || linha[0] != '1') {
    r->cartao_texto.clear();
    r->saldo_texto.clear();
    r->nome.clear();
    return false;
  }
  r->ativo = true;
  // The fields' ends are found first (eight bytes at a time, no branch per
  // character), then the two numbers are read over known lengths. Position 1 (the first
  // "#") is passed over unread.
  const char* const fim = linha.data() + linha.size();
  const char* const cartao = linha.data() + (linha.size() < 2 ? linha.size() : 2);
  const char* const inicio = linha.data();
  const char* const fim_cartao = achar(inicio, cartao, fim, '#');
  const char* const saldo = fim_cartao < fim ? fim_cartao + 1 : fim;
  const char* const fim_saldo = achar(inicio, saldo, fim, '#');
  const char* const nome = fim_saldo < fim ? fim_saldo + 1 : fim;
  const char* const fim_nome = achar(inicio, nome, fim, '#');
  copiar_texto(&r->cartao_texto, cartao, static_cast<std::size_t>(fim_cartao - cartao));
  copiar_texto(&r->saldo_texto, saldo, static_cast<std::size_t>(fim_saldo - saldo));
  copiar_texto(&r->nome, nome, static_cast<std::size_t>(fim_nome - nome));

  // Card: 1 to 10 plain digits (as the system writes it) are read here;
  // anything else by valor_cartao.
  std::uint64_t v = 0;
  bool simples = fim_cartao - cartao >= 1 && fim_cartao - cartao <= 10;
  for (const char* p = cartao; simples && p < fim_cartao; ++p) {
    const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    simples = d <= 9;
    v = v * 10 + d;
  }
  if (simples) {
    r->cartao_valido = v >= 1 && v <= static_cast<std::uint64_t>(INT_MAX);
    r->cartao = r->cartao_valido ? static_cast<int>(v) : 0;
  } else {
    r->cartao_valido = valor_cartao(r->cartao_texto, &r->cartao);
  }

  // Balance: up to 12 digits, optionally a point and up to two decimals
  // ("0", "12.50", as the system writes it) are read here in cents; anything
  // else by ler_centimos, which gives the same value for these forms.
  const char* const achado = achar(inicio, saldo, fim_saldo, '.');
  const char* const ponto = achado < fim_saldo ? achado : nullptr;
  const char* const fim_inteiro = ponto ? ponto : fim_saldo;
  const long inteiros = fim_inteiro - saldo;
  const long casas = ponto ? fim_saldo - ponto - 1 : 0;
  std::int64_t centimos = 0;
  simples = inteiros + casas >= 1 && inteiros <= 12 && casas <= 2;
  auto ler_digitos = [&](const char* p, const char* ate) {
    for (; simples && p < ate; ++p) {
      const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      simples = d <= 9;
      centimos = centimos * 10 + d;
    }
  };
  ler_digitos(saldo, fim_inteiro);
  if (ponto) ler_digitos(ponto + 1, fim_saldo);
  if (simples) {
    for (long k = casas; k < 2; ++k) centimos *= 10;
    r->saldo = centimos;
  } else {
    r->saldo = ler_centimos(r->saldo_texto.data(), r->saldo_texto.size());
  }
  return true;
}

// Reading and writing lines is most of a pass's work. On glibc both work
// straight on the stream's buffer, as getc and putc do: a line is found with
// one memchr and copied once, and a written line is one memcpy.
bool ler_linha(FILE* f, std::string* linha, bool* sem_fim) {
  if (sem_fim) *sem_fim = false;
  if (!f) {
    linha->clear();
    return false;
  }
#ifdef __GLIBC__
  char* const p0 = f->_IO_read_ptr;
  char* const fim0 = f->_IO_read_end;
  if (p0 && p0 < fim0) {
    // The usual case: the whole line is in the buffer.
    const char* const lf =
        static_cast<const char*>(std::memchr(p0, '\n', static_cast<std::size_t>(fim0 - p0)));
    if (lf) {
      std::size_t n = static_cast<std::size_t>(lf - p0);
      if (n > 0 && lf[-1] == '\r') --n;
      copiar_texto(linha, p0, n);
      f->_IO_read_ptr = const_cast<char*>(lf) + 1;
      return true;
    }
  }
  linha->clear();
  bool lida = false;
  for (;;) {
    char* p = f->_IO_read_ptr;
    char* const fim = f->_IO_read_end;
    if (p && p < fim) {
      lida = true;
      char* const lf = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(fim - p)));
      if (lf) {
        linha->append(p, static_cast<std::size_t>(lf - p));
        f->_IO_read_ptr = lf + 1;
        break;
      }
      linha->append(p, static_cast<std::size_t>(fim - p));
      f->_IO_read_ptr = fim;
    }
    const int c = getc_unlocked(f);  // refills the buffer
    if (c == EOF) {
      if (sem_fim) *sem_fim = lida;
      return lida;
    }
    lida = true;
    if (c == '\n') break;
    linha->push_back(static_cast<char>(c));
  }
  if (!linha->empty() && linha->back() == '\r') linha->resize(linha->size() - 1);
  return true;
#else
  const ssize_t n = getdelim(&linha_buf, &linha_cap, '\n', f);
  if (n < 0) {
    linha->clear();
    return false;
  }
  std::size_t tamanho = static_cast<std::size_t>(n);
  const bool com_fim = tamanho > 0 && linha_buf[tamanho - 1] == '\n';
  if (com_fim) {
    --tamanho;
    if (tamanho > 0 && linha_buf[tamanho - 1] == '\r') --tamanho;
  } else if (sem_fim) {
    *sem_fim = true;
  }
  linha->assign(linha_buf, tamanho);
  return true;
#endif
}

void escrever_linha(FILE* f, std::string_view conteudo) {
  if (!f) return;
  const std::size_t n = conteudo.size();
#ifdef __GLIBC__
  // Room in a fully buffered stream's put area (line-buffered and unbuffered
  // streams keep none, so every write of theirs takes the path below).
  if (f->_IO_write_ptr && f->_IO_write_end - f->_IO_write_ptr >= static_cast<std::ptrdiff_t>(n + 2)) {
    char* const p = f->_IO_write_ptr;
    copiar(p, conteudo.data(), n);
    p[n] = '\r';
    p[n + 1] = '\n';
    f->_IO_write_ptr = p + n + 2;
    return;
  }
#endif
  fwrite_unlocked(conteudo.data(), 1, n, f);
  fwrite_unlocked("\r\n", 1, 2, f);
}

void open_register_pass() {
  close_register_pass();
  cliente = abrir_registo_passe();
  if (!cliente) consola::parar(kErroRegisto);
  temp = abrir_rascunho();
  if (!temp) consola::parar(kErroRegisto);
}

void copy_register_to_scratch() {
  close_register_pass();
  cliente = abrir_registo_passe();
  if (!cliente) consola::parar(kErroRegisto);
  temp = abrir_rascunho();
  if (!temp) consola::parar(kErroRegisto);
  // Line by line, so that every copied line ends with CR LF, the last one
  // too when the hand-edited register had none: what is appended next is a
  // line of its own.
  copiar_linhas(cliente, temp);
  fechar(&cliente);
}

bool commit_scratch() {
  fechar(&cliente);
  if (!temp) {
    relatar_falha(EBADF);
    return false;
  }
  ficheiros::Env& e = ficheiros::env();
  bool ok = std::fflush(temp) == 0 && !std::ferror(temp);
  if (temp != rascunho.stream) {  // a stream opened elsewhere: all of its file
    const int fd = fileno(temp);
    struct stat st;
    ok = ok && fd >= 0 && ::fstat(fd, &st) == 0 && e.sincronizar(fd) == 0 &&
         ficheiros::substituir(e, fd, st.st_size, kFicheiroRegisto);
  } else {
    Rascunho& r = rascunho;
    // 1. The scratch file, cut to this pass's lines and durable: from here
    //    on a crash leaves the full new content at least in temp_cliente.dat.
    ok = ok && e.truncar(r.fd, r.escrito) == 0 && e.sincronizar(r.fd) == 0;
    // 2. The new register beside the old one, durable, renamed over it.
    if (r.fd_novo >= 0) {
      const int fd_novo = r.fd_novo;
      r.fd_novo = -1;  // from here on it is the commit's to finish or give up
      if (ok) {
        ok = ficheiros::concluir_novo(e, fd_novo, kFicheiroRegisto);
      } else {
        ficheiros::abandonar_novo(e, fd_novo, kFicheiroRegisto);
      }
    } else {
      ok = ok && ficheiros::substituir(e, r.fd, r.escrito, kFicheiroRegisto);
    }
  }
  const int erro = errno;
  fechar(&temp);
  if (!ok) relatar_falha(erro);
  return ok;
}

void close_register_pass() {
  fechar(&cliente);
  fechar(&temp);
}

FILE* abrir_registo_leitura() {
  FILE* f = std::fopen(kFicheiroRegisto, "r");
  if (!f) consola::parar(kErroRegisto);
  return f;
}
