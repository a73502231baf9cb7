#include "support/power_loss.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ficheiros {

namespace {

// The whole content of the open descriptor `fd` (read from its first byte,
// its offset untouched). False with errno on a read error.
bool read_all(int fd, std::string* out) {
  out->clear();
  char buf[1 << 16];
  for (off_t pos = 0;;) {
    const ssize_t k = ::pread(fd, buf, sizeof buf, pos);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return false;
    if (k == 0) return true;
    out->append(buf, static_cast<std::size_t>(k));
    pos += k;
  }
}

// The content of the file at `path` (a last symbolic link not followed).
bool read_path(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = read_all(fd, out);
  const int erro = errno;
  ::close(fd);
  errno = erro;
  return ok;
}

// The content of the file open as `fd`, even when it was opened for writing
// only (an O_TMPFILE file is): read through a descriptor of its own.
bool read_descriptor(int fd, std::string* out) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const int leitor = ::open(proc.c_str(), O_RDONLY | O_CLOEXEC);
  if (leitor < 0) return false;
  const bool ok = read_all(leitor, out);
  const int erro = errno;
  ::close(leitor);
  errno = erro;
  return ok;
}

// Makes `path` a new regular file holding `content`, with permission bits
// `mode` (not narrowed by the umask), replacing whatever had the name.
bool put_file(const std::string& path, const std::string& content, mode_t mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t feito = 0; ok && feito < content.size();) {
    const ssize_t k = ::write(fd, content.data() + feito, content.size() - feito);
    if (k < 0 && errno == EINTR) continue;
    ok = k > 0;
    if (k == 0) errno = ENOSPC;
    if (ok) feito += static_cast<std::size_t>(k);
  }
  ok = ok && ::fchmod(fd, mode & 07777) == 0;
  const int erro = errno;
  ::close(fd);
  errno = erro;
  return ok;
}

std::string real_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return path;
  std::string s(r);
  std::free(r);
  return s;
}

}  // namespace

PowerLossEnv::PowerLossEnv(Env& base, bool forward_syncs) : base_(base), forward_syncs_(forward_syncs) {}

bool PowerLossEnv::list(const std::string& path, std::map<std::string, Entry>* out) {
  out->clear();
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return false;
  const int dfd = ::dirfd(d);
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    std::shared_ptr<File>& f = live_[Key{st.st_dev, st.st_ino}];
    if (!f) f = std::make_shared<File>();
    (*out)[e->d_name] = Entry{f, st.st_mode};
  }
  ::closedir(d);
  return true;
}

bool PowerLossEnv::watch(const std::string& dir_path) {
  struct stat st;
  if (::stat(dir_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const Key k{st.st_dev, st.st_ino};
  if (dirs_.count(k) != 0) return true;
  Directory d;
  d.path = real_path(dir_path);
  if (!list(d.path, &d.durable)) return false;
  dirs_.emplace(k, std::move(d));
  return true;
}

std::shared_ptr<PowerLossEnv::File> PowerLossEnv::track_path(const std::string& path, Key* key) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const Key k{st.st_dev, st.st_ino};
  if (key) *key = k;
  std::shared_ptr<File>& f = live_[k];
  if (!f) f = std::make_shared<File>();
  if (!f->known) {
    // Never touched until now: what it holds is what a power loss keeps.
    std::string content;
    if (read_path(path, &content)) {
      f->known = true;
      f->durable = std::move(content);
    }
  }
  return f;
}

bool PowerLossEnv::last_name(const Key& k, nlink_t links) const {
  if (links > 1) return false;
  for (const auto& [fd, chave] : fds_) {
    if (!(chave < k) && !(k < chave)) return false;
  }
  return true;
}

int PowerLossEnv::abrir(const char* caminho, int flags, mode_t modo) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    // An unnamed file in the directory `caminho`: nothing of it is durable
    // until it is synced and linked in, and the directory synced.
    watch(caminho);
    const int fd = base_.abrir(caminho, flags, modo);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
      const Key k{st.st_dev, st.st_ino};
      auto f = std::make_shared<File>();
      f->known = true;
      live_[k] = f;
      fds_[fd] = k;
    }
    return fd;
  }
  // The directory is listed before a file is created in it, and an existing
  // file's content is taken before an O_TRUNC cuts it.
  struct stat st;
  const bool existed = ::stat(caminho, &st) == 0;
  if (existed) {
    const std::string real = real_path(caminho);
    watch(pasta_de(real));
    if (S_ISREG(st.st_mode)) track_path(real);
  } else {
    watch(pasta_de(caminho));
  }
  const int fd = base_.abrir(caminho, flags, modo);
  if (fd < 0) return fd;
  struct stat aberto;
  if (::fstat(fd, &aberto) == 0 && S_ISREG(aberto.st_mode)) {
    const Key k{aberto.st_dev, aberto.st_ino};
    std::shared_ptr<File>& f = live_[k];
    if (!existed || !f) {
      // Created by this open: no durable content yet (a stale File of a
      // removed inode with the same number is left to the listings).
      f = std::make_shared<File>();
      f->known = true;
    }
    fds_[fd] = k;
  }
  return fd;
}

ssize_t PowerLossEnv::escrever(int fd, const void* dados, std::size_t n) {
  return base_.escrever(fd, dados, n);
}

ssize_t PowerLossEnv::ler(int fd, void* dados, std::size_t n, off_t pos) {
  return base_.ler(fd, dados, n, pos);
}

ssize_t PowerLossEnv::copiar(int de, off_t* pos, int para, std::size_t n) {
  return base_.copiar(de, pos, para, n);
}

int PowerLossEnv::sincronizar(int fd) {
  if (++file_syncs_ == lose_file_sync_) return ::fcntl(fd, F_GETFD) < 0 ? -1 : 0;
  if (forward_syncs_) {
    if (base_.sincronizar(fd) != 0) return -1;
  } else if (::fcntl(fd, F_GETFD) < 0) {
    return -1;  // EBADF, as fsync would say
  }
  const auto it = fds_.find(fd);
  if (it == fds_.end()) return 0;  // not a file the model watches
  std::shared_ptr<File>& f = live_[it->second];
  if (!f) f = std::make_shared<File>();
  std::string content;
  if (!read_descriptor(fd, &content)) return -1;
  f->known = true;
  f->durable = std::move(content);
  return 0;
}

int PowerLossEnv::renomear(const char* de, const char* para) {
  watch(pasta_de(de));
  watch(pasta_de(para));
  Key origem, alvo;
  const bool tem_origem = track_path(de, &origem) != nullptr;
  struct stat st;
  const bool tem_alvo = ::lstat(para, &st) == 0 && S_ISREG(st.st_mode);
  if (tem_alvo) track_path(para, &alvo);
  const bool mesmo = tem_origem && tem_alvo && !(origem < alvo) && !(alvo < origem);
  const bool morre = tem_alvo && !mesmo && last_name(alvo, st.st_nlink);
  const int r = base_.renomear(de, para);
  if (r == 0 && morre) live_.erase(alvo);
  return r;
}

int PowerLossEnv::fechar(int fd) {
  const auto it = fds_.find(fd);
  if (it == fds_.end()) return base_.fechar(fd);
  const Key k = it->second;
  struct stat st;
  const bool sem_nome = ::fstat(fd, &st) == 0 && st.st_nlink == 0;
  // close(2) releases the descriptor even when it fails.
  fds_.erase(it);
  const int r = base_.fechar(fd);
  if (sem_nome && last_name(k, 0)) live_.erase(k);
  return r;
}

int PowerLossEnv::apagar(const char* caminho) {
  watch(pasta_de(caminho));
  Key k;
  struct stat st;
  const bool tem = ::lstat(caminho, &st) == 0 && S_ISREG(st.st_mode) && track_path(caminho, &k) != nullptr;
  const bool morre = tem && last_name(k, st.st_nlink);
  const int r = base_.apagar(caminho);
  if (r == 0 && morre) live_.erase(k);
  return r;
}

int PowerLossEnv::sincronizar_pasta(const char* pasta) {
  struct stat st;
  if (++dir_syncs_ == lose_dir_sync_) return ::stat(pasta, &st);
  if (forward_syncs_) {
    if (base_.sincronizar_pasta(pasta) != 0) return -1;
  } else if (::stat(pasta, &st) != 0) {
    return -1;
  } else if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  // Every change of names made in it so far is durable now.
  if (::stat(pasta, &st) != 0) return 0;
  const auto it = dirs_.find(Key{st.st_dev, st.st_ino});
  if (it == dirs_.end()) {
    watch(pasta);
  } else {
    list(it->second.path, &it->second.durable);
  }
  return 0;
}

int PowerLossEnv::adiantar(int fd, off_t pos, off_t n) { return base_.adiantar(fd, pos, n); }

int PowerLossEnv::truncar(int fd, off_t n) { return base_.truncar(fd, n); }

int PowerLossEnv::estado(const char* caminho, struct stat* st) { return base_.estado(caminho, st); }

int PowerLossEnv::mudar_modo(int fd, mode_t modo) { return base_.mudar_modo(fd, modo); }

int PowerLossEnv::mudar_dono(int fd, uid_t dono, gid_t grupo) { return base_.mudar_dono(fd, dono, grupo); }

int PowerLossEnv::copiar_acl(const char* modelo, int fd) { return base_.copiar_acl(modelo, fd); }

int PowerLossEnv::ligar(int fd, const char* caminho) {
  watch(pasta_de(caminho));
  return base_.ligar(fd, caminho);
}

int PowerLossEnv::resolver(const char* caminho, std::string* real) { return base_.resolver(caminho, real); }

int PowerLossEnv::acesso(const char* caminho, int modo) { return base_.acesso(caminho, modo); }

int PowerLossEnv::trancar(int fd, int operacao) { return base_.trancar(fd, operacao); }

int PowerLossEnv::listar(const char* pasta, std::vector<std::string>* nomes) {
  return base_.listar(pasta, nomes);
}

bool PowerLossEnv::power_cut() {
  bool ok = true;
  int erro = 0;
  auto falhou = [&] {
    if (ok) erro = errno;
    ok = false;
  };
  for (auto& [chave, d] : dirs_) {
    std::map<std::string, Entry> agora;
    if (!list(d.path, &agora)) {
      falhou();
      continue;
    }
    // Names made since the last sync of the directory go.
    for (const auto& [nome, e] : agora) {
      if (d.durable.count(nome) == 0 && ::unlink((d.path + "/" + nome).c_str()) != 0) falhou();
    }
    // The durable names come back, each with its file's durable content;
    // a file never touched is still there as it was.
    for (const auto& [nome, e] : d.durable) {
      if (!e.file->known) continue;
      if (!put_file(d.path + "/" + nome, e.file->durable.value_or(std::string()), e.mode)) falhou();
    }
  }
  live_.clear();
  fds_.clear();
  dirs_.clear();
  if (!ok) errno = erro;
  return ok;
}

}  // namespace ficheiros
