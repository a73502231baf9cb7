/*
 * Replaces a file by filling a sibling, making it durable and renaming it over the old one, with
 * the system calls on that path passed through an Env. substituir runs the sequence: criar_novo
 * opens the sibling, copiar_tudo fills it, then concluir_novo puts it in place or abandonar_novo
 * drops it. The failing Env wraps another one, so the same code runs against real files with
 * chosen calls refused. Failures travel as a return value plus errno, which is why cleanup steps
 * save and restore errno.
 */
#include "register/ficheiros.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

namespace ficheiros {

namespace {

class EnvPosix : public Env {
 public:
  int abrir(const char* caminho, int flags, mode_t modo) override { return ::open(caminho, flags, modo); }
  ssize_t escrever(int fd, const void* dados, std::size_t n) override { return ::write(fd, dados, n); }
  ssize_t ler(int fd, void* dados, std::size_t n, off_t pos) override { return ::pread(fd, dados, n, pos); }
  ssize_t copiar(int de, off_t* pos, int para, std::size_t n) override {
    // The null offset makes the kernel use and advance the descriptor's own position in para,
    // while the source is read at *pos and its own position stays put.
    return ::copy_file_range(de, pos, para, nullptr, n, 0);
  }
  int sincronizar(int fd) override { return ::fsync(fd); }
  int renomear(const char* de, const char* para) override { return ::rename(de, para); }
  int fechar(int fd) override { return ::close(fd); }
  int apagar(const char* caminho) override { return ::unlink(caminho); }
  int sincronizar_pasta(const char* pasta) override {
    const int fd = ::open(pasta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int r = ::fsync(fd);
    // Saved because close may overwrite the errno of a failed fsync.
    const int erro = errno;
    ::close(fd);
    errno = erro;
    return r;
  }
  int adiantar(int fd, off_t pos, off_t n) override {
    return ::sync_file_range(fd, pos, n, SYNC_FILE_RANGE_WRITE);
  }
  int truncar(int fd, off_t n) override { return ::ftruncate(fd, n); }
};

// Not owned: an installed Env must outlive its use, until usar() installs another or nullptr.
Env* atual = nullptr;

// One copy_file_range call asks for this much (the kernel may move less);
// between calls the write-back of what was copied is started.
constexpr std::size_t kPedidoCopia = static_cast<std::size_t>(kAdiantar);
// Buffer of the read/write copy, for file systems without copy_file_range.
constexpr std::size_t kBlocoCopia = std::size_t{1} << 20;

// Errors that mean the kernel cannot copy between these two files, though plain reads and writes
// may work. Others, such as EIO or ENOSPC, are real failures and are reported.
bool sem_copia_no_nucleo(int erro) {
  return erro == ENOSYS || erro == EXDEV || erro == EINVAL || erro == EOPNOTSUPP;
}

// Copies bytes [0, tamanho) of origem onto para (at its offset), starting
// the write-back of every kAdiantar bytes as they are copied.
bool copiar_tudo(Env& e, int origem, off_t tamanho, int para) {
  // Both loops share pos, so the second has nothing to do once the kernel has copied everything.
  // With calls that move 600 KiB each, adiantar waits after the first and starts write-back of
  // 1200 KiB after the second; a tail under kAdiantar is left to the final fsync.
  off_t pos = 0, adiantado = 0;
  auto adiantar = [&] {
    if (pos - adiantado < kAdiantar) return;
    e.adiantar(para, adiantado, pos - adiantado);
    adiantado = pos;
  };
  auto pedido = [&](std::size_t maximo) {
    return static_cast<std::size_t>(std::min<off_t>(tamanho - pos, static_cast<off_t>(maximo)));
  };
  while (pos < tamanho) {
    // copiar advances pos itself, unlike ler below, where pos is moved only after the block is
    // written.
    const ssize_t k = e.copiar(origem, &pos, para, pedido(kPedidoCopia));
    if (k > 0) {
      adiantar();
      continue;
    }
    if (k == 0) {  // the source is shorter than it should be
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    // Falling back is allowed only before the first byte has moved; once part has been copied, the
    // same error ends the copy.
    if (pos == 0 && sem_copia_no_nucleo(errno)) break;
    return false;
  }
  std::unique_ptr<char[]> bloco(new char[kBlocoCopia]);
  while (pos < tamanho) {
    const ssize_t k = e.ler(origem, bloco.get(), pedido(kBlocoCopia), pos);
    if (k == 0) {
      errno = EIO;
      return false;
    }
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (escrever_tudo(e, para, bloco.get(), static_cast<std::size_t>(k)) < 0) return false;
    pos += k;
    adiantar();
  }
  return true;
}

// "dados/a.dat" gives "dados", "a.dat" gives "." and "/a.dat" gives "/", so there is a directory
// to sync in each case.
std::string pasta_de(const std::string& caminho) {
  const auto barra = caminho.rfind('/');
  if (barra == std::string::npos) return ".";
  if (barra == 0) return "/";
  return caminho.substr(0, barra);
}

}  // namespace

Env& env_posix() {
  static EnvPosix posix;
  return posix;
}

Env& env() { return atual ? *atual : env_posix(); }

void usar(Env* e) { atual = e; }

void EnvFalhas::falhar(Operacao op, int n, int erro) {
  falhas_[static_cast<int>(op)] = Falha{n, false, erro};
}

void EnvFalhas::falhar_desde(Operacao op, int n, int erro) {
  falhas_[static_cast<int>(op)] = Falha{n, true, erro};
}

// The transfer cap and the two hooks stay as they were.
void EnvFalhas::zerar() {
  for (auto& c : contagem_) c = 0;
  for (auto& f : falhas_) f = Falha{};
  total_ = 0;
}

bool EnvFalhas::entrar(Operacao op) {
  // The enumerator is the array index, so a new Operacao also needs kNumOperacoes raised.
  const int k = static_cast<int>(op);
  const long n = ++contagem_[k];
  ++total_;
  if (antes) antes(op, total_);
  // Read after the hook, so a failure chosen inside `antes` already applies to this call. With n =
  // 3, falhar refuses call 3 alone, while falhar_desde refuses 3, 4 and so on.
  const Falha& f = falhas_[k];
  if (f.n > 0 && (n == f.n || (f.desde && n > f.n))) {
    errno = f.erro;
    return true;
  }
  return false;
}

// Reached only by calls that went to the base: a refused call runs `antes` but not `depois`. errno
// is kept across the hook so that the caller sees the base's own error.
void EnvFalhas::sair(Operacao op) {
  if (depois) {
    const int erro = errno;
    depois(op, total_);
    errno = erro;
  }
}

int EnvFalhas::abrir(const char* caminho, int flags, mode_t modo) {
  if (entrar(Operacao::kAbrir)) return -1;
  const int r = base_.abrir(caminho, flags, modo);
  sair(Operacao::kAbrir);
  return r;
}

ssize_t EnvFalhas::escrever(int fd, const void* dados, std::size_t n) {
  if (entrar(Operacao::kEscrever)) return -1;
  // With a cap of 64, escrever_tudo needs four calls for 200 bytes: 64, 64, 64 and 8.
  if (bloco_ > 0 && n > bloco_) n = bloco_;
  const ssize_t r = base_.escrever(fd, dados, n);
  sair(Operacao::kEscrever);
  return r;
}

ssize_t EnvFalhas::ler(int fd, void* dados, std::size_t n, off_t pos) {
  if (entrar(Operacao::kLer)) return -1;
  const ssize_t r = base_.ler(fd, dados, n, pos);
  sair(Operacao::kLer);
  return r;
}

ssize_t EnvFalhas::copiar(int de, off_t* pos, int para, std::size_t n) {
  if (entrar(Operacao::kCopiar)) return -1;
  if (bloco_ > 0 && n > bloco_) n = bloco_;
  const ssize_t r = base_.copiar(de, pos, para, n);
  sair(Operacao::kCopiar);
  return r;
}

int EnvFalhas::sincronizar(int fd) {
  if (entrar(Operacao::kSincronizar)) return -1;
  const int r = base_.sincronizar(fd);
  sair(Operacao::kSincronizar);
  return r;
}

int EnvFalhas::renomear(const char* de, const char* para) {
  if (entrar(Operacao::kRenomear)) return -1;
  const int r = base_.renomear(de, para);
  sair(Operacao::kRenomear);
  return r;
}

int EnvFalhas::fechar(int fd) {
  if (entrar(Operacao::kFechar)) {
    // A failed close still releases the descriptor, as close(2) does.
    const int erro = errno;
    base_.fechar(fd);
    errno = erro;
    return -1;
  }
  const int r = base_.fechar(fd);
  sair(Operacao::kFechar);
  return r;
}

int EnvFalhas::apagar(const char* caminho) {
  if (entrar(Operacao::kApagar)) return -1;
  const int r = base_.apagar(caminho);
  sair(Operacao::kApagar);
  return r;
}

// Counts as one call: the open and close inside the POSIX version do not show up under kAbrir or
// kFechar.
int EnvFalhas::sincronizar_pasta(const char* pasta) {
  if (entrar(Operacao::kSincronizarPasta)) return -1;
  const int r = base_.sincronizar_pasta(pasta);
  sair(Operacao::kSincronizarPasta);
  return r;
}

int EnvFalhas::adiantar(int fd, off_t pos, off_t n) {
  if (entrar(Operacao::kAdiantar)) return -1;
  const int r = base_.adiantar(fd, pos, n);
  sair(Operacao::kAdiantar);
  return r;
}

int EnvFalhas::truncar(int fd, off_t n) {
  if (entrar(Operacao::kTruncar)) return -1;
  const int r = base_.truncar(fd, n);
  sair(Operacao::kTruncar);
  return r;
}

ssize_t escrever_tudo(Env& e, int fd, const void* dados, std::size_t n) {
  const char* p = static_cast<const char*>(dados);
  std::size_t feito = 0;
  while (feito < n) {
    // After a short write of 4 bytes out of 10, the next call asks for 6 from p + 4. With n = 0
    // nothing is called and 0 is returned.
    const ssize_t k = e.escrever(fd, p + feito, n - feito);
    if (k < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (k == 0) {  // no progress: treat as a full device
      errno = ENOSPC;
      return -1;
    }
    feito += static_cast<std::size_t>(k);
  }
  return static_cast<ssize_t>(feito);
}

bool copiar_bloco(Env& e, int origem, off_t pos, off_t n, int para, const void* dados) {
  const off_t inicio = pos, fim = pos + n;
  while (pos < fim) {
    const ssize_t k = e.copiar(origem, &pos, para, static_cast<std::size_t>(fim - pos));
    if (k > 0) continue;
    if (k < 0 && errno == EINTR) continue;
    // Nothing has reached para yet, so its offset still stands where the block belongs and all n
    // bytes can be written from dados.
    if (k < 0 && pos == inicio && sem_copia_no_nucleo(errno)) {
      return escrever_tudo(e, para, dados, static_cast<std::size_t>(n)) >= 0;
    }
    if (k == 0) errno = EIO;  // the source is shorter than it should be
    return false;
  }
  return true;
}

std::string nome_novo(const char* destino) { return std::string(destino) + ".novo"; }

int criar_novo(Env& e, const char* destino) {
  const std::string novo = nome_novo(destino);
  // A missing sibling is the normal case; another unlink error stops here, since O_EXCL below
  // refuses an existing file.
  if (e.apagar(novo.c_str()) != 0 && errno != ENOENT) return -1;
  struct stat st;
  const bool tem_modo = ::stat(destino, &st) == 0;
  // For a destination with mode 0664 and a umask of 022, open would create 0644 and fchmod brings
  // back 0664. Without a destination, 0666 less the umask stands.
  const mode_t modo = tem_modo ? (st.st_mode & 07777) : 0666;
  const int fd = e.abrir(novo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
  if (fd >= 0 && tem_modo) (void)::fchmod(fd, modo);  // undo the umask: the register keeps its mode
  return fd;
}

// fd is closed on every path, so the caller must not use it afterwards. The rename waits for both
// fsync and close to succeed, because otherwise incomplete content could replace the old file.
bool concluir_novo(Env& e, int fd, const char* destino) {
  const std::string novo = nome_novo(destino);
  bool ok = e.sincronizar(fd) == 0;
  // The first failure is the one reported: a later close error counts only if the fsync succeeded.
  int erro = errno;
  if (e.fechar(fd) != 0 && ok) {
    ok = false;
    erro = errno;
  }
  if (ok && e.renomear(novo.c_str(), destino) != 0) {
    ok = false;
    erro = errno;
  }
  if (!ok) {
    e.apagar(novo.c_str());
    errno = erro;
    return false;
  }
  return e.sincronizar_pasta(pasta_de(destino).c_str()) == 0;
}

void abandonar_novo(Env& e, int fd, const char* destino) {
  // Closing and unlinking may change errno, and substituir's caller needs the reason the copy
  // failed.
  const int erro = errno;
  e.fechar(fd);
  e.apagar(nome_novo(destino).c_str());
  errno = erro;
}

// origem stays open and remains the caller's. A source shorter than tamanho fails with EIO and
// leaves destino as it was; a longer one is cut at tamanho.
bool substituir(Env& e, int origem, off_t tamanho, const char* destino) {
  const int fd = criar_novo(e, destino);
  if (fd < 0) return false;
  if (!copiar_tudo(e, origem, tamanho, fd)) {
    abandonar_novo(e, fd, destino);
    return false;
  }
  return concluir_novo(e, fd, destino);
}

}  // namespace ficheiros
