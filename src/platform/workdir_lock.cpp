#include "platform/workdir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace workdir_lock {

Result acquire() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::kUnavailable;
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return Result::kHeld;  // fd deliberately left open: it is the lock
  const int erro = errno;
  ::close(fd);
  return erro == EWOULDBLOCK ? Result::kBusy : Result::kUnavailable;
}

}  // namespace workdir_lock
