#include "register/trinco.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files.h"

namespace {

constexpr const char* kFicheiroTrinco = "data_config.dat";
// Each retry means the file was replaced while we waited: a handful is
// already far more than a restore and an editor together make.
constexpr int kTentativas = 50;

}  // namespace

Trinco::Trinco(Modo modo) {
  const files::Calls& c = files::calls();
  const int operacao = modo == Modo::kExclusivo ? LOCK_EX : LOCK_SH;
  for (int t = 0; t < kTentativas; ++t) {
    const int fd = c.open(kFicheiroTrinco, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return;
    int r;
    do {
      r = c.flock(fd, operacao);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      c.close(fd);
      return;
    }
    struct stat aberto, nome;
    if (::fstat(fd, &aberto) == 0 && c.stat(kFicheiroTrinco, &nome) == 0 && aberto.st_dev == nome.st_dev &&
        aberto.st_ino == nome.st_ino) {
      fd_ = fd;
      return;
    }
    // Replaced while we waited: the lock is on a file no one else will
    // open again. Try the one now named.
    c.close(fd);
  }
}

Trinco::~Trinco() {
  // Closing the only descriptor of this open file releases the flock.
  if (fd_ >= 0) files::calls().close(fd_);
}
