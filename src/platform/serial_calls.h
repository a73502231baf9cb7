// The system calls under the serial line, behind one table (in the manner of
// SQLite's system-call table): every call serial.cpp makes goes through the
// table in use, so that tests can fail any of them, hang the line up or
// stall it, and run its clock by hand, without a real printer.
//
// Every entry has the POSIX shape: -1 and errno on failure. The default
// table is plain POSIX; use_calls() installs another. Not thread-safe: the
// terminal has one thread.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace serial {

struct Calls {
  int (*open)(const char* path, int flags);
  int (*fstat)(int fd, struct stat* st);
  int (*flock)(int fd, int operation);
  int (*ioctl)(int fd, unsigned long request, int* arg);  // TIOCEXCL, TIOCNXCL (arg unused), TIOCOUTQ
  int (*tcgetattr)(int fd, struct termios* t);
  int (*tcsetattr)(int fd, int when, const struct termios* t);
  int (*tcflush)(int fd, int queue);
  ssize_t (*write)(int fd, const void* data, std::size_t n);
  ssize_t (*read)(int fd, void* data, std::size_t n);
  int (*poll)(struct pollfd* fds, nfds_t n, int timeout_ms);  // n == 0: a plain wait
  int (*fdatasync)(int fd);
  int (*close)(int fd);
  long long (*now_ms)();                            // a monotonic clock in milliseconds; never fails
  int (*lstat)(const char* path, struct stat* st);  // the port's name, before it is opened
};

// The entries, one kind each, in table order (as counted and failed by test
// wrappers).
enum class Call {
  kOpen,
  kFstat,
  kFlock,
  kIoctl,
  kTcgetattr,
  kTcsetattr,
  kTcflush,
  kWrite,
  kRead,
  kPoll,
  kFdatasync,
  kClose,
  kNowMs,
  kLstat
};
constexpr int kNumCalls = 14;

// The plain POSIX table.
const Calls& posix_calls();

// The table in use (posix_calls() unless another was installed).
const Calls& calls();

// Installs `c` (not copied, not owned) for every later call; nullptr goes
// back to posix_calls(). Returns the table that was in use.
const Calls* use_calls(const Calls* c);

}  // namespace serial
