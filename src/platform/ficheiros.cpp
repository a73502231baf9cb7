#include "platform/ficheiros.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ficheiros {

namespace {

class EnvPosix : public Env {
 public:
  int abrir(const char* caminho, int flags, mode_t modo) override { return ::open(caminho, flags, modo); }
  ssize_t escrever(int fd, const void* dados, std::size_t n) override { return ::write(fd, dados, n); }
  ssize_t ler(int fd, void* dados, std::size_t n, off_t pos) override { return ::pread(fd, dados, n, pos); }
  ssize_t copiar(int de, off_t* pos, int para, std::size_t n) override {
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
    const int erro = errno;
    ::close(fd);
    errno = erro;
    return r;
  }
  int adiantar(int fd, off_t pos, off_t n) override {
    return ::sync_file_range(fd, pos, n, SYNC_FILE_RANGE_WRITE);
  }
  int truncar(int fd, off_t n) override { return ::ftruncate(fd, n); }
  int estado(const char* caminho, struct stat* st) override { return ::stat(caminho, st); }
  int mudar_modo(int fd, mode_t modo) override { return ::fchmod(fd, modo); }
  int mudar_dono(int fd, uid_t dono, gid_t grupo) override { return ::fchown(fd, dono, grupo); }
  int copiar_acl(const char* modelo, int fd) override {
    static const char kAcl[] = "system.posix_acl_access";
    const ssize_t n = ::getxattr(modelo, kAcl, nullptr, 0);
    if (n < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : -1;  // none to copy
    std::vector<char> acl(static_cast<std::size_t>(n) + 64);
    const ssize_t lido = ::getxattr(modelo, kAcl, acl.data(), acl.size());
    if (lido < 0) return -1;
    return ::fsetxattr(fd, kAcl, acl.data(), static_cast<std::size_t>(lido), 0);
  }
  int ligar(int fd, const char* caminho) override {
    // The /proc name of the descriptor links an O_TMPFILE file without the
    // privilege that AT_EMPTY_PATH needs.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, caminho, AT_SYMLINK_FOLLOW);
  }
  int resolver(const char* caminho, std::string* real) override {
    char* r = ::realpath(caminho, nullptr);
    if (r == nullptr) return -1;
    real->assign(r);
    std::free(r);
    return 0;
  }
  int acesso(const char* caminho, int modo) override { return ::access(caminho, modo); }
  int trancar(int fd, int operacao) override { return ::flock(fd, operacao); }
  int listar(const char* pasta, std::vector<std::string>* nomes) override {
    DIR* d = ::opendir(pasta);
    if (d == nullptr) return -1;
    nomes->clear();
    errno = 0;
    while (const struct dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") nomes->push_back(n);
    }
    const int erro = errno;
    ::closedir(d);
    errno = erro;
    return erro == 0 ? 0 : -1;
  }
};

Env* atual = nullptr;

// Directories whose fsync failed after a rename, to be synced again.
std::vector<std::string> pendentes;

// One copy_file_range call asks for this much (the kernel may move less);
// between calls the write-back of what was copied is started.
constexpr std::size_t kPedidoCopia = static_cast<std::size_t>(kAdiantar);
// Buffer of the read/write copy, for file systems without copy_file_range.
constexpr std::size_t kBlocoCopia = std::size_t{1} << 20;

bool sem_copia_no_nucleo(int erro) {
  return erro == ENOSYS || erro == EXDEV || erro == EINVAL || erro == EOPNOTSUPP;
}

// Copies bytes [0, tamanho) of origem onto para (at its offset), starting
// the write-back of every kAdiantar bytes as they are copied.
bool copiar_tudo(Env& e, int origem, off_t tamanho, int para) {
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

}  // namespace

std::string pasta_de(const std::string& caminho) {
  const auto barra = caminho.rfind('/');
  if (barra == std::string::npos) return ".";
  if (barra == 0) return "/";
  return caminho.substr(0, barra);
}

Env& env_posix() {
  static EnvPosix posix;
  return posix;
}

Env& env() { return atual ? *atual : env_posix(); }

void usar(Env* e) { atual = e; }

bool ler_tudo(Env& e, const char* caminho, int flags, std::string* conteudo) {
  conteudo->clear();
  const int fd = e.abrir(caminho, flags | O_CLOEXEC, 0);
  if (fd < 0) return false;
  char bloco[4096];
  for (off_t pos = 0;;) {
    const ssize_t k = e.ler(fd, bloco, sizeof bloco, pos);
    if (k == 0) break;
    if (k < 0) {
      if (errno == EINTR) continue;
      const int erro = errno;
      e.fechar(fd);
      errno = erro;
      return false;
    }
    conteudo->append(bloco, static_cast<std::size_t>(k));
    pos += k;
  }
  e.fechar(fd);
  return true;
}

bool abre(Env& e, const char* caminho, int flags) {
  const int fd = e.abrir(caminho, flags | O_CLOEXEC, 0);
  if (fd < 0) return false;
  e.fechar(fd);
  return true;
}

ssize_t escrever_tudo(Env& e, int fd, const void* dados, std::size_t n) {
  const char* p = static_cast<const char*>(dados);
  std::size_t feito = 0;
  while (feito < n) {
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
    if (k < 0 && pos == inicio && sem_copia_no_nucleo(errno)) {
      return escrever_tudo(e, para, dados, static_cast<std::size_t>(n)) >= 0;
    }
    if (k == 0) errno = EIO;  // the source is shorter than it should be
    return false;
  }
  return true;
}

namespace {

// The path by which `destino` is replaced: the file it names, whatever links
// lead there. A destination that does not exist yet is made where it is
// named.
std::string caminho_real(Env& e, const char* destino) {
  std::string real;
  if (e.resolver(destino, &real) == 0) return real;
  return destino;
}

// Gives the new file the model's owner, group, ACL and mode, in that order:
// a change of owner clears set-id bits and an ACL sets the group bits, so
// the mode goes last. The owner can only be kept by a process allowed to
// give files away (root, or the owner itself); otherwise the group alone
// is tried, then nothing more: the file stays the running user's.
bool copiar_permissoes(Env& e, int fd, const char* modelo) {
  struct stat st;
  if (e.estado(modelo, &st) != 0) return true;  // no model: the umask's mode
  if (e.mudar_dono(fd, st.st_uid, st.st_gid) != 0 &&
      e.mudar_dono(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not ours to give away: keep the running user's, as any new file.
  }
  if (e.copiar_acl(modelo, fd) != 0) return false;
  return e.mudar_modo(fd, st.st_mode & 07777) == 0;
}

// A name of this process's own beside the destination.
std::string nome_proprio(const std::string& destino, unsigned n) {
  return destino + ".novo-" + std::to_string(::getpid()) + "-" + std::to_string(n);
}

}  // namespace

bool preparar_substituto(Env& e, const char* destino, const char* modelo, Substituto* s) {
  sincronizar_pendentes(e);
  *s = Substituto{};
  s->destino = caminho_real(e, destino);
  s->pasta = pasta_de(s->destino);
  // Unnamed first: a crash before the end leaves nothing behind.
  s->fd = e.abrir(s->pasta.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (s->fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return false;
    // Made under a name of our own; O_EXCL proves it is ours.
    for (unsigned n = 0; s->fd < 0; ++n) {
      s->nome = nome_proprio(s->destino, n);
      s->fd = e.abrir(s->nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (s->fd < 0 && (errno != EEXIST || n == 1000)) {
        s->nome.clear();
        return false;
      }
    }
  }
  if (!copiar_permissoes(e, s->fd, modelo)) {
    abandonar_substituto(e, s);
    return false;
  }
  return true;
}

bool concluir_substituto(Env& e, Substituto* s, int* erro_pasta) {
  if (erro_pasta) *erro_pasta = 0;
  bool ok = e.sincronizar(s->fd) == 0;
  // An unnamed file gets its name while still open.
  for (unsigned n = 0; ok && s->nome.empty(); ++n) {
    const std::string nome = nome_proprio(s->destino, n);
    if (e.ligar(s->fd, nome.c_str()) == 0) {
      s->nome = nome;
    } else if (errno != EEXIST || n == 1000) {
      ok = false;
    }
  }
  if (!ok) {
    abandonar_substituto(e, s);
    return false;
  }
  const int fd = s->fd;
  s->fd = -1;
  if (e.fechar(fd) != 0 || e.renomear(s->nome.c_str(), s->destino.c_str()) != 0) {
    const int erro = errno;
    e.apagar(s->nome.c_str());
    s->nome.clear();
    errno = erro;
    return false;
  }
  s->nome.clear();
  if (e.sincronizar_pasta(s->pasta.c_str()) != 0) {
    if (erro_pasta) *erro_pasta = errno;
    if (std::find(pendentes.begin(), pendentes.end(), s->pasta) == pendentes.end()) {
      pendentes.push_back(s->pasta);
    }
  }
  return true;
}

void abandonar_substituto(Env& e, Substituto* s) {
  const int erro = errno;
  if (s->fd >= 0) e.fechar(s->fd);
  if (!s->nome.empty()) e.apagar(s->nome.c_str());
  s->fd = -1;
  s->nome.clear();
  errno = erro;
}

bool sincronizar_pendentes(Env& e) {
  const int erro = errno;
  auto ainda = std::remove_if(pendentes.begin(), pendentes.end(),
                              [&](const std::string& p) { return e.sincronizar_pasta(p.c_str()) == 0; });
  pendentes.erase(ainda, pendentes.end());
  errno = erro;
  return pendentes.empty();
}

bool substituir(Env& e, int origem, off_t tamanho, const char* destino, const char* modelo, int* erro_pasta) {
  Substituto s;
  if (!preparar_substituto(e, destino, modelo, &s)) return false;
  if (!copiar_tudo(e, origem, tamanho, s.fd)) {
    abandonar_substituto(e, &s);
    return false;
  }
  return concluir_substituto(e, &s, erro_pasta);
}

}  // namespace ficheiros
