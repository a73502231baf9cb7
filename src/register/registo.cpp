#include "register/registo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "register/dinheiro.h"

namespace {

// The pass's register reader and the reader of the list and the search.
// At most one register stream of a pass and one of a reader are open.
LineReader leitor_passe;
LineReader leitor_leitura;

// The scratch file and the new register of a pass, written together.
//
// Every block the pass writes goes into the scratch file and into the new
// register, made beside the real one when the pass opens (files.h). So
// the new register is complete when the pass ends, and both files have been
// going to the disk while the pass ran (their write-back starts every
// files::kWriteAheadBytes bytes): the commit only makes them durable and
// renames. A pass that ends without a commit removes the new file (it never
// had a name); one whose new file cannot be made still commits, by copying
// the scratch file.
//
// The scratch file is written over its old bytes from the start instead of
// being emptied first, and is cut to what the pass wrote at the commit and
// when the pass closes: freeing and allocating again the blocks of a large
// file costs more than the rest of its rewrite. So while a pass runs, the
// scratch file may still end with the previous pass's lines; after every
// commit and close it holds exactly the lines written.
struct Rascunho {
  int fd = -1;  // temp_cliente.dat
  files::Replacement novo;
  off_t escrito = 0;    // bytes handed to each file
  off_t adiantado = 0;  // write-back started up to here
};
Rascunho rascunho;

bool rascunho_escrever(void* c, const char* dados, std::size_t n) {
  auto* r = static_cast<Rascunho*>(c);
  const files::Calls& e = files::calls();
  if (files::write_all(e, r->fd, dados, n) < 0) return false;
  if (r->novo.fd >= 0 &&
      !files::copy_block(e, r->fd, r->escrito, static_cast<off_t>(n), r->novo.fd, dados).ok()) {
    return false;
  }
  r->escrito += static_cast<off_t>(n);
  if (r->escrito - r->adiantado >= files::kWriteAheadBytes) {
    e.write_ahead(r->fd, r->adiantado, r->escrito - r->adiantado);
    if (r->novo.fd >= 0) e.write_ahead(r->novo.fd, r->adiantado, r->escrito - r->adiantado);
    r->adiantado = r->escrito;
  }
  return true;
}

LineWriter escritor_passe(rascunho_escrever, &rascunho);

// Closes the scratch file, cut to what the pass wrote, and gives up the new
// register if the commit did not take it.
void fechar_rascunho() {
  const files::Calls& e = files::calls();
  if (rascunho.novo.fd >= 0) files::abandon_replacement(e, &rascunho.novo);
  if (rascunho.fd >= 0) {
    // What the pass wrote reaches the scratch file, so that it holds
    // exactly the pass's lines (a cancelled look-up leaves every line but
    // the card's there, as always).
    escritor_passe.flush();
    e.ftruncate(rascunho.fd, rascunho.escrito);
    e.close(rascunho.fd);
  }
  rascunho.fd = -1;
  if (temp == &escritor_passe) temp = nullptr;
}

// Opens the scratch file for a pass, created if missing, with the
// register's permission bits and group (it is a full copy of the register:
// readable by the register's readers, never by more), written from its
// first byte, and makes the new register (see Rascunho). nullptr when the
// scratch file cannot be opened.
LineWriter* abrir_rascunho() {
  fechar_rascunho();
  const files::Calls& e = files::calls();
  struct stat st;
  const bool tem_modo = e.stat(kFicheiroRegisto, &st) == 0;
  const mode_t modo = tem_modo ? (st.st_mode & 0777) : 0600;
  const int fd = e.open(kFicheiroTemp, O_RDWR | O_CREAT | O_CLOEXEC, modo);
  if (fd < 0) return nullptr;
  // The scratch file gets the register's group too, where the system
  // allows it (a user may give a file only a group of its own; else it
  // keeps the one it has), so that whoever may read the register may read
  // it, and no one else.
  if (tem_modo) e.fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  // An existing scratch file keeps no wider mode than the register's.
  if (tem_modo && e.fchmod(fd, modo) != 0) {
    e.close(fd);
    return nullptr;
  }
  rascunho.fd = fd;
  rascunho.escrito = rascunho.adiantado = 0;
  if (!files::begin_replacement(e, kFicheiroRegisto, kFicheiroRegisto, &rascunho.novo).ok()) {
    rascunho.novo = files::Replacement{};
  }
  escritor_passe.restart();
  return &escritor_passe;
}

LineReader* abrir_registo_passe() {
  if (cliente) cliente->close();
  cliente = nullptr;
  if (!leitor_passe.open(kFicheiroRegisto).ok()) return nullptr;
  return &leitor_passe;
}

void fechar_leitor(LineReader** f) {
  if (*f) (*f)->close();
  *f = nullptr;
}

// "Erro ao gravar ficheiro de clientes (erro N)", the words of a commit
// whose write, fsync or rename failed with errno `erro`.
Status falha_gravacao(int erro) {
  return Status::Error(erro, "Erro ao gravar ficheiro de clientes (erro " + std::to_string(erro) + ")");
}

// Says `s` on standard error, a line of its own.
void relatar(const Status& s) {
  std::fprintf(stderr, "%s\n", s.message().c_str());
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

// The names' encoding of the register as copy_register_to_scratch last
// read it.
charset::EncodingSeen codificacao_vista;

// What paragem_do_registo() gives.
Status paragem;

// The card field [p, fim) into r->cartao and r->cartao_valido: 1 to 10
// plain digits (as the system writes it) are read here; anything else by
// valor_cartao, from r->cartao_texto (the same bytes).
inline void ler_cartao(const char* p, const char* fim, Registo* r) {
  std::uint64_t v = 0;
  bool simples = fim - p >= 1 && fim - p <= 10;
  for (; simples && p < fim; ++p) {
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
}

// The balance field [saldo, fim_saldo) of the line starting at `inicio`, in
// cents: up to 12 digits, optionally a point and up to two decimals ("0",
// "12.50", as the system writes it) are read here; anything else by
// ler_centimos from `texto` (the same bytes), which gives the same value for
// these forms.
inline std::int64_t ler_saldo(const char* inicio, const char* saldo, const char* fim_saldo,
                              const std::string& texto) {
  const char* const achado = achar(inicio, saldo, fim_saldo, '.');
  const char* const ponto = achado < fim_saldo ? achado : nullptr;
  const char* const fim_inteiro = ponto ? ponto : fim_saldo;
  const long inteiros = fim_inteiro - saldo;
  const long casas = ponto ? fim_saldo - ponto - 1 : 0;
  std::int64_t centimos = 0;
  bool simples = inteiros + casas >= 1 && inteiros <= 12 && casas <= 2;
  auto ler_digitos = [&](const char* p, const char* ate) {
    for (; simples && p < ate; ++p) {
      const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      simples = d <= 9;
      centimos = centimos * 10 + d;
    }
  };
  ler_digitos(saldo, fim_inteiro);
  if (ponto) ler_digitos(ponto + 1, fim_saldo);
  if (!simples) return ler_centimos(texto.data(), texto.size());
  for (long k = casas; k < 2; ++k) centimos *= 10;
  return centimos;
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
  const char* const ini_cartao = linha.data() + (linha.size() < 2 ? linha.size() : 2);
  const char* const inicio = linha.data();
  const char* const fim_cartao = achar(inicio, ini_cartao, fim, '#');
  const char* const saldo = fim_cartao < fim ? fim_cartao + 1 : fim;
  const char* const fim_saldo = achar(inicio, saldo, fim, '#');
  const char* const nome = fim_saldo < fim ? fim_saldo + 1 : fim;
  const char* const fim_nome = achar(inicio, nome, fim, '#');
  copiar_texto(&r->cartao_texto, ini_cartao, static_cast<std::size_t>(fim_cartao - ini_cartao));
  copiar_texto(&r->saldo_texto, saldo, static_cast<std::size_t>(fim_saldo - saldo));
  copiar_texto(&r->nome, nome, static_cast<std::size_t>(fim_nome - nome));
  ler_cartao(ini_cartao, fim_cartao, r);
  r->saldo = ler_saldo(inicio, saldo, fim_saldo, r->saldo_texto);
  return true;
}

std::string linha_registo(char estado, int numero, std::string_view saldo, std::string_view nome,
                          std::string_view cauda) {
  std::string l(1, estado);
  l += '#';
  l += std::to_string(numero);
  l += '#';
  l += saldo;
  l += '#';
  l += nome;
  l += '#';
  l += cauda;
  return l;
}

std::string_view cauda_registo(std::string_view linha) {
  if (linha.empty() || linha[0] != '1') return {};
  std::size_t p = linha.size() < 2 ? linha.size() : 2;
  for (int campo = 0; campo < 3; ++campo) {  // card, balance and name, each closed by "#"
    const std::size_t h = linha.find('#', p);
    if (h == std::string_view::npos) return {};
    p = h + 1;
  }
  return linha.substr(p);
}

bool ler_linha(LineReader* f, std::string* linha, bool* sem_fim) {
  if (sem_fim) *sem_fim = false;
  if (!f) {
    linha->clear();
    return false;
  }
  if (f->read(linha, sem_fim)) return true;
  if (f->error() == EFBIG) {
    char msg[160];
    std::snprintf(msg, sizeof msg, kErroLinhaLonga, f->lines() + 1);
    paragem = Status::Error(EFBIG, msg);
  }
  return false;
}

void escrever_linha(LineWriter* f, std::string_view conteudo) {
  if (f) f->write_line(conteudo);
}

Status open_register_pass() {
  close_register_pass();
  paragem = Status();
  cliente = abrir_registo_passe();
  if (cliente) temp = abrir_rascunho();
  if (!cliente || !temp) {
    const int erro = errno;
    close_register_pass();
    paragem = Status::Error(erro, kErroRegisto);
    return paragem;
  }
  return Status();
}

Status copy_register_to_scratch() {
  if (Status s = open_register_pass(); !s.ok()) return s;
  // Line by line, so that every copied line ends with CR LF, the last one
  // too when the hand-edited register had none: what is appended next is a
  // line of its own. The names' encoding is seen on the way, for the new
  // customer's name.
  codificacao_vista = charset::EncodingSeen();
  std::string linha;
  while (ler_linha(cliente, &linha)) {
    codificacao_vista.add(linha);
    escrever_linha(temp, linha);
  }
  fechar_leitor(&cliente);
  return paragem;
}

charset::Encoding codificacao_do_registo() { return codificacao_vista.encoding(); }

Status commit_scratch() {
  fechar_leitor(&cliente);
  if (!temp) {
    const Status falha = falha_gravacao(EBADF);
    relatar(falha);
    return falha;
  }
  const files::Calls& e = files::calls();
  if (leitor_passe.error() != 0) {
    // The new register would end where the read failed: keep the old one.
    // A damage the terminal stops on is said by the stop alone.
    const Status falha = falha_ao_ler_registo(leitor_passe.error());
    if (paragem.ok()) relatar(falha);
    fechar_rascunho();
    return falha;
  }
  Rascunho& r = rascunho;
  // 1. The scratch file, cut to this pass's lines and durable: from here
  //    on a crash leaves the full new content at least in temp_cliente.dat
  //    (a power loss too, once the folder holds its name: at the latest
  //    with the folder's fsync after the rename).
  bool ok = temp->flush() && e.ftruncate(r.fd, r.escrito) == 0 && e.fsync(r.fd) == 0;
  int erro = ok ? 0 : (temp->error() != 0 ? temp->error() : errno);
  // 2. The new register beside the old one, durable, renamed over it.
  int erro_pasta = 0;
  if (ok && r.novo.fd >= 0) {
    ok = files::finish_replacement(e, &r.novo, &erro_pasta).ok();
  } else if (ok) {
    ok = files::replace_with(e, r.fd, r.escrito, kFicheiroRegisto, kFicheiroRegisto, &erro_pasta).ok();
  }
  if (!ok && erro == 0) erro = errno;
  fechar_rascunho();
  if (!ok) {
    const Status falha = falha_gravacao(erro);
    relatar(falha);
    return falha;
  }
  if (erro_pasta != 0) {
    std::fprintf(stderr,
                 "Aviso: pasta do ficheiro de clientes nao sincronizada (erro %d); a alteracao esta gravada, "
                 "nova tentativa na proxima gravacao\n",
                 erro_pasta);
    std::fflush(stderr);
  }
  return Status();
}

void close_register_pass() {
  fechar_leitor(&cliente);
  fechar_rascunho();
  temp = nullptr;
}

void repor_registo() {
  close_register_pass();
  leitor_leitura.close();
  codificacao_vista = charset::EncodingSeen();
  paragem = Status();
}

Status procurar_cartao(int numero, Registo* r, bool* achado) {
  *achado = false;
  LineReader* f = abrir_registo_leitura();
  std::string linha;
  while (!*achado && ler_linha(f, &linha)) {
    *achado = parse_record(linha, r) && r->cartao_valido && r->cartao == numero;
  }
  const int erro = *achado ? 0 : f->error();
  f->close();
  return erro != 0 ? falha_ao_ler_registo(erro) : Status();
}

Status passe_ate_cartao(int numero, Registo* r, bool* achado) {
  *achado = false;
  if (Status s = open_register_pass(); !s.ok()) return s;
  while (cliente != nullptr && ler_linha(cliente, &texto)) {
    if (parse_record(texto, r) && r->cartao_valido && r->cartao == numero) {
      *achado = true;
      return Status();
    }
    escrever_linha(temp, texto);
  }
  const int erro = erro_leitura_passe();
  close_register_pass();
  return erro != 0 ? falha_ao_ler_registo(erro) : Status();
}

Status gravar_passe() {
  std::string linha;
  while (cliente != nullptr && ler_linha(cliente, &linha)) escrever_linha(temp, linha);
  return commit_scratch();
}

int erro_leitura_passe() { return leitor_passe.error(); }

LineReader* abrir_registo_leitura() {
  paragem = Status();
  if (const Status s = leitor_leitura.open(kFicheiroRegisto); !s.ok())
    paragem = Status::Error(s.code(), kErroRegisto);
  return &leitor_leitura;
}

Status paragem_do_registo() { return paragem; }

Status falha_leitura_registo(int erro) {
  return Status::Error(erro, "Erro ao ler ficheiro de clientes (erro " + std::to_string(erro) + ")");
}

Status falha_ao_ler_registo(int erro) { return paragem.ok() ? falha_leitura_registo(erro) : paragem; }

void limpar_restos() {
  const files::Calls& e = files::calls();
  std::string real;
  if (e.realpath(kFicheiroRegisto, &real) != 0) return;
  const std::string pasta = files::dir_of(real);
  const std::string base = real.substr(real.rfind('/') + 1) + ".novo-";
  std::vector<std::string> nomes;
  if (e.list_dir(pasta.c_str(), &nomes) != 0) return;
  for (const std::string& n : nomes) {
    if (n.compare(0, base.size(), base) != 0) continue;
    // "<pid>-<n>", digits only.
    const std::string resto = n.substr(base.size());
    const std::size_t traco = resto.find('-');
    if (traco == 0 || traco == std::string::npos || traco + 1 == resto.size() ||
        resto.find_first_not_of("0123456789-") != std::string::npos ||
        resto.find('-', traco + 1) != std::string::npos) {
      continue;
    }
    const long pid = std::strtol(resto.c_str(), nullptr, 10);
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string caminho = pasta + "/" + n;
    if (e.unlink(caminho.c_str()) == 0) {
      std::fprintf(stdout, "Removido ficheiro temporario deixado por uma paragem: %s\n", caminho.c_str());
      std::fflush(stdout);
    }
  }
}

Status falta_para_gravar() {
  const files::Calls& e = files::calls();
  auto mensagem = [](const std::string& o_que) {
    return Status::Error(errno, "\n\n\t\tSem permissao de escrita: " + o_que + "\n\n\n\t\t\tENTER\n");
  };
  std::string real;
  if (e.realpath(kFicheiroRegisto, &real) != 0) real = kFicheiroRegisto;
  const std::string pasta = files::dir_of(real);
  // The new register is made and renamed in the register's own folder.
  if (e.access(pasta.c_str(), W_OK | X_OK) != 0) return mensagem("pasta " + pasta);
  struct stat st;
  if (e.stat(kFicheiroTemp, &st) == 0) {
    if (e.access(kFicheiroTemp, R_OK | W_OK) != 0) return mensagem(kFicheiroTemp);
  } else if (e.access(".", W_OK | X_OK) != 0) {
    return mensagem(std::string("pasta de trabalho (para ") + kFicheiroTemp + ")");
  }
  return Status();
}
