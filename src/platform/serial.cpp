// The serial line over POSIX: open(2) with an advisory lock and the tty's
// exclusive mode, termios for the line settings, non-blocking write(2) and
// read(2) with poll(2) for the bytes. Every call goes through serial::calls().
#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/serial_calls.h"

namespace serial {

namespace {

// "COMn" (any letter case) with n >= 1 written in decimal digits only; puts n
// into *n. Windows accepts the name in any case, so do we.
bool com_number(const char* name, long* n) {
  if (std::strlen(name) < 4) return false;
  for (int k = 0; k < 3; ++k) {
    if ((name[k] | 0x20) != "com"[k]) return false;
  }
  long value = 0;
  const char* p = name + 3;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9' || value > 100000) return false;
    value = value * 10 + (*p - '0');
  }
  if (value < 1) return false;
  *n = value;
  return true;
}

bool is_tty(const Calls& c, Handle h) {
  struct termios t;
  return c.tcgetattr(h, &t) == 0;
}

// Calls `waiting` when kHookPeriodMs passed since *last (and moves *last).
void maybe_call(Hook waiting, long long now, long long* last) {
  if (waiting == nullptr || now - *last < kHookPeriodMs) return;
  *last = now;
  waiting();
}

// Waits until h takes bytes again. `since` is when the line last stopped
// accepting them. Returns 0 when h looks writable (the next write tells),
// -1 with errno ETIMEDOUT once kStallLimitMs passed since `since`, or -1
// with poll's errno.
int wait_for_room(const Calls& c, Handle h, long long since, long long* last_hook, Hook waiting) {
  for (;;) {
    const long long now = c.now_ms();
    const long long left = kStallLimitMs - (now - since);
    if (left <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    maybe_call(waiting, now, last_hook);
    // Short slices, so that the hook runs while the printer stays busy.
    struct pollfd p = {h, POLLOUT, 0};
    const int r = c.poll(&p, 1, static_cast<int>(std::min<long long>(left, kHookPeriodMs)));
    if (r > 0) return 0;
    if (r < 0 && errno != EINTR) return -1;
  }
}

// Waits while a tty's output queue drains, as long as it keeps draining.
// Returns false (the rest discarded) when it stopped for kStallLimitMs.
bool drain(const Calls& c, Handle h, Hook waiting) {
  int last_queued = INT_MAX;
  long long since = -1, last_hook = -1;
  for (;;) {
    int queued = 0;
    // A driver that cannot tell (or a pty, which holds nothing) is drained.
    if (c.ioctl(h, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
    const long long now = c.now_ms();
    if (last_hook < 0) last_hook = now;
    if (queued < last_queued) {
      last_queued = queued;
      since = now;
    } else if (now - since >= kStallLimitMs) {
      c.tcflush(h, TCOFLUSH);
      return false;
    }
    maybe_call(waiting, now, &last_hook);
    c.poll(nullptr, 0, kDrainCheckMs);
  }
}

}  // namespace

std::string resolve_path(const char* name) {
  if (name == nullptr || *name == '\0') return std::string();
  // Anything in the working directory under that exact name: a link to the
  // device, or a plain file standing in for the printer. A dangling link
  // counts too (its open then fails, as the missing device would).
  struct stat st;
  if (calls().lstat(name, &st) == 0) return name;
  long n = 0;
  if (com_number(name, &n)) return "/dev/ttyS" + std::to_string(n - 1);
  return name;
}

Handle open_port(const char* name) {
  const std::string path = resolve_path(name);
  if (path.empty()) return kInvalid;
  const Calls& c = calls();
  // Non-blocking throughout: the open does not hang on a serial line without
  // carrier detect, and a write never waits on the line unbounded (see
  // write_all). No O_SYNC: a tty ignores it, and it would cost a plain file
  // a disk write per byte; close_port makes a file durable once instead.
  // O_APPEND: a plain file standing in for the port collects the bytes of
  // every open instead of overwriting them (a tty ignores it).
  int fd = c.open(path.c_str(), O_RDWR | O_NOCTTY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kInvalid;
  // A FIFO would take the receipts for whoever reads it (or for no one),
  // and a socket or a directory is no printer.
  struct stat st;
  if (c.fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISREG(st.st_mode))) {
    c.close(fd);
    return kInvalid;
  }
  // The lock stops every other opener that takes it, root included, and is
  // released with the descriptor.
  if (c.flock(fd, LOCK_EX | LOCK_NB) != 0) {
    c.close(fd);
    return kInvalid;
  }
  // Exclusive tty mode turns away other ordinary users' opens (EBUSY), even
  // those that do not ask for the lock.
  if (S_ISCHR(st.st_mode) && is_tty(c, fd) && c.ioctl(fd, TIOCEXCL, nullptr) != 0) {
    c.close(fd);
    return kInvalid;
  }
  return fd;
}

namespace {

// The failure of `call` on the handle, with `err` as its code (errno is set
// to it as well).
Status failure(const char* call, Handle h, int err) {
  errno = err;
  return Status::Error(err, std::string(call) + " handle " + std::to_string(h));
}

}  // namespace

Status get_settings(Handle h, Settings* settings) {
  settings->valid = false;
  if (h == kInvalid) return failure("get_settings", h, EBADF);
  if (calls().tcgetattr(h, &settings->tio) != 0) return failure("get_settings", h, errno);
  settings->valid = true;
  return Status();
}

bool set_8n1(Settings* settings, int speed) {
  speed_t s;
  switch (speed) {
    case 9600:
      s = B9600;
      break;
    case 19200:
      s = B19200;
      break;
    case 115200:
      s = B115200;
      break;
    default:
      return false;
  }
  struct termios& t = settings->tio;
  ::cfsetispeed(&t, s);
  ::cfsetospeed(&t, s);
  // 8 data bits, no parity, one stop bit. CRTSCTS and CLOCAL stay as found.
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8;
  // Raw output: no newline translation, every byte goes out as it is.
  t.c_oflag &= ~OPOST;
  // Raw input as well: the printer's status answers come in unchanged, and
  // nothing is echoed back to it or taken for a signal.
  // IXON/IXOFF/IXANY, the software flow control, stay as found.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return true;
}

Status set_settings(Handle h, const Settings& settings) {
  if (h == kInvalid) return failure("set_settings", h, EBADF);
  if (!settings.valid) return failure("set_settings", h, ENOTTY);
  if (calls().tcsetattr(h, TCSANOW, &settings.tio) != 0) return failure("set_settings", h, errno);
  return Status();
}

long write_all(Handle h, const void* data, std::size_t len, Hook waiting) {
  if (h == kInvalid) {
    errno = EBADF;
    return -1;
  }
  const Calls& c = calls();
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  // When the line last stopped taking bytes; -1 while it takes them (the
  // clock is only read once it is busy). The hook's period runs over the
  // whole call, so that a slow line that keeps taking bytes still gets it.
  long long since = -1, last_hook = -1;
  while (done < len) {
    const ssize_t n = c.write(h, p + done, len - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      since = -1;
      continue;
    }
    if (n == 0) {
      errno = EIO;
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (since < 0) since = c.now_ms();
    if (last_hook < 0) last_hook = since;
    if (wait_for_room(c, h, since, &last_hook, waiting) != 0) return -1;
  }
  return static_cast<long>(done);
}

namespace {

// Milliseconds left until `deadline`, at least 0.
int left_until(const Calls& c, long long deadline) {
  const long long left = deadline - c.now_ms();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

Answer failed(int error) {
  Answer a;
  a.how = Asked::kFailed;
  a.error = error;
  return a;
}

// Writes the question whole before `deadline`. Returns 1 when it was
// written, 0 when the line took it not (or not all) in time, -1 with errno.
int write_question(const Calls& c, Handle h, const char* p, std::size_t n, long long deadline) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = c.write(h, p + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w == 0) {
      errno = EIO;
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    const int left = left_until(c, deadline);
    if (left == 0) return 0;
    struct pollfd pf = {h, POLLOUT, 0};
    if (c.poll(&pf, 1, left) < 0 && errno != EINTR) return -1;
  }
  return 1;
}

}  // namespace

Answer ask(Handle h, const void* question, std::size_t n, unsigned char* answer, std::size_t want,
           int limit_ms, bool (*keep)(unsigned char)) {
  Answer a;
  a.how = Asked::kNotTerminal;
  if (h == kInvalid) return a;
  const Calls& c = calls();
  // A plain file standing in for the port would "answer" with the bytes it
  // holds; it is never asked, and gets no question bytes either.
  if (!is_tty(c, h)) return a;
  const long long deadline = c.now_ms() + limit_ms;
  // Whatever came in before the question is no answer to it.
  if (c.tcflush(h, TCIFLUSH) != 0) return failed(errno);
  const int w = write_question(c, h, static_cast<const char*>(question), n, deadline);
  if (w < 0) return failed(errno);
  bool held = w == 0;
  while (!held && a.got < want) {
    const int left = left_until(c, deadline);
    if (left == 0) break;
    struct pollfd pf = {h, POLLIN, 0};
    const int r = c.poll(&pf, 1, left);
    if (r < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (r == 0) continue;  // the clock says whether time is up
    unsigned char buf[16];
    const ssize_t got = c.read(h, buf, std::min(sizeof buf, want - a.got));
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return failed(errno);
    }
    if (got == 0) return failed(EIO);  // the line hung up
    for (ssize_t k = 0; k < got && a.got < want; ++k) {
      if (keep == nullptr || keep(buf[k])) answer[a.got++] = buf[k];
    }
  }
  if (a.got == want) {
    a.how = Asked::kAnswered;
    return a;
  }
  // No (whole) answer: did the question leave at all? A line that flow
  // control holds keeps it queued; it would go out whenever the line
  // moves again, and its answer come to nobody.
  int queued = 0;
  if (!held && c.ioctl(h, TIOCOUTQ, &queued) == 0 && queued > 0) held = true;
  if (held) {
    c.tcflush(h, TCOFLUSH);
    a.how = Asked::kHeld;
    return a;
  }
  a.how = Asked::kNoAnswer;
  return a;
}

void discard_output(Handle h) {
  if (h == kInvalid) return;
  const Calls& c = calls();
  if (is_tty(c, h)) c.tcflush(h, TCOFLUSH);
}

Status close_port(Handle h, Hook waiting) {
  if (h == kInvalid) return Status();
  const Calls& c = calls();
  int error = 0;
  if (is_tty(c, h)) {
    // Without this, the driver's close would wait for a stalled queue
    // (up to 30 s on a real serial port).
    if (!drain(c, h, waiting)) error = ETIMEDOUT;
    // A pseudo-terminal's slave outlives our descriptor while its master is
    // open, and would stay exclusive for the next open: lift it first.
    c.ioctl(h, TIOCNXCL, nullptr);
  } else {
    struct stat st;
    if (c.fstat(h, &st) == 0 && S_ISREG(st.st_mode) && c.fdatasync(h) != 0) error = errno;
  }
  c.close(h);
  if (error == 0) return Status();
  return failure("close_port", h, error);
}

}  // namespace serial
