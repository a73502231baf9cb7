/*
 * Locks the current directory with flock through the calls that files::calls() gives, trying again
 * after a signal, and tells a lock held elsewhere (kBusy) from other failures (kUnavailable).
 */
#include "platform/workdir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace workdir_lock {

Result acquire() {
  const files::Calls& e = files::calls();
  const int fd = e.open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return Result::kUnavailable;
  int r;
  do {
    r = e.flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return Result::kHeld;  // fd deliberately left open: it is the lock
  // close may change errno, so the flock error is kept first.
  const int erro = errno;
  e.close(fd);
  return erro == EWOULDBLOCK ? Result::kBusy : Result::kUnavailable;
}

}  // namespace workdir_lock
