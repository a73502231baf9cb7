// A pseudo-terminal pair standing in for the receipt printer's serial line:
// the slave is what the terminal opens as its port (through a link such as
// COM1), the master is the printer's end. Shared by the unit tests' printer
// (tests/support/pty.h) and the end-to-end tests' printer (tools/pty_capture.cpp),
// so both open the line and collect its bytes the same way.
//
// Header only, no test framework: the callers turn the results into test
// failures or messages of their own.
#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace ptypair {

// Bytes the printer code never sends together; written through the slave
// after everything else, their arrival on the master ends a drain.
inline const std::string& marker() {
  static const std::string m = "\xFF\xFE<fim>\xFE\xFF";
  return m;
}

// Opens a pair with openpty(). A fresh pty is in cooked mode (output
// processing on); `raw` puts the slave in raw mode (cfmakeraw: no output
// processing, no echo, no flow control). Returns false, with errno set and
// nothing left open, when the pair could not be opened.
inline bool open_pair(bool raw, int* master, int* slave, std::string* slave_path) {
  char name[256] = {};
  if (openpty(master, slave, name, nullptr, nullptr) != 0) return false;
  *slave_path = name;
  if (raw) {
    struct termios t;
    bool ok = tcgetattr(*slave, &t) == 0;
    if (ok) {
      cfmakeraw(&t);
      ok = tcsetattr(*slave, TCSANOW, &t) == 0;
    }
    if (!ok) {
      const int e = errno;
      close(*slave);
      close(*master);
      *master = *slave = -1;
      errno = e;
      return false;
    }
  }
  return true;
}

// Writes all of `bytes` to `fd`, again after an interruption. Returns false
// on an error (errno set).
inline bool write_all(int fd, const char* bytes, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = write(fd, bytes + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

enum class Drain {
  kDone,              // every byte written to the slave before the call is in *got
  kBytesAfterMarker,  // as kDone, but more bytes came after the marker (dropped)
  kMarkerNotWritten,  // the slave took no marker; *got unchanged
  kTimedOut,          // no marker within the wait; *got holds what came
  kReadFailed,        // reading the master failed; *got holds what came
};

// Appends to *got every byte written to the slave that was not read from
// the master yet. Writes marker() through `slave` (the caller's own slave
// descriptor) and reads `master` up to it: the line takes its bytes in order,
// so nothing depends on timing. A poll bounded by `wait_ms` turns a lost
// marker into kTimedOut instead of a hang. The marker itself is not kept.
inline Drain drain_to_marker(int master, int slave, int wait_ms, std::string* got) {
  const std::string& m = marker();
  if (!write_all(slave, m.data(), m.size())) return Drain::kMarkerNotWritten;
  const std::size_t start = got->size();
  char buf[4096];
  for (;;) {
    const std::size_t at = got->find(m, start);
    if (at != std::string::npos) {
      const bool more = at + m.size() != got->size();
      got->resize(at);
      return more ? Drain::kBytesAfterMarker : Drain::kDone;
    }
    struct pollfd p = {master, POLLIN, 0};
    const int r = poll(&p, 1, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return Drain::kTimedOut;
    if (r < 0) return Drain::kReadFailed;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Drain::kReadFailed;
    got->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace ptypair
