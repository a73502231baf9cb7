// The POSIX system-call table of the serial line.
#include "platform/serial_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace serial {

namespace {

// Adapters for the calls that are variadic in C, and the clock; the others
// go in as they are.
int posix_open(const char* path, int flags) { return ::open(path, flags); }
int posix_ioctl(int fd, unsigned long request, int* arg) { return ::ioctl(fd, request, arg); }

long long posix_now_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// By name, so that the table's order cannot mismatch.
Calls posix_table() {
  Calls c;
  c.open = posix_open;
  c.fstat = ::fstat;
  c.lstat = ::lstat;
  c.flock = ::flock;
  c.ioctl = posix_ioctl;
  c.tcgetattr = ::tcgetattr;
  c.tcsetattr = ::tcsetattr;
  c.tcflush = ::tcflush;
  c.write = ::write;
  c.read = ::read;
  c.poll = ::poll;
  c.fdatasync = ::fdatasync;
  c.close = ::close;
  c.now_ms = posix_now_ms;
  return c;
}

const Calls kPosix = posix_table();

const Calls* g_current = nullptr;

}  // namespace

const Calls& posix_calls() { return kPosix; }

const Calls& calls() { return g_current ? *g_current : kPosix; }

const Calls* use_calls(const Calls* c) {
  const Calls* previous = g_current;
  g_current = c;
  return previous;
}

}  // namespace serial
