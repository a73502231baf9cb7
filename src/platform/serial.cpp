// The serial line over POSIX: open(2) with an advisory lock and the tty's
// exclusive mode, termios for the line settings, write(2) for the bytes.
#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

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

}  // namespace

std::string resolve_path(const char* name) {
  if (name == nullptr || *name == '\0') return std::string();
  // Anything in the working directory under that exact name: a link to the
  // device, or a plain file standing in for the printer. A dangling link
  // counts too (its open then fails, as the missing device would).
  struct stat st;
  if (::lstat(name, &st) == 0) return name;
  long n = 0;
  if (com_number(name, &n)) return "/dev/ttyS" + std::to_string(n - 1);
  return name;
}

Handle open_port(const char* name) {
  const std::string path = resolve_path(name);
  if (path.empty()) return kInvalid;
  // O_NONBLOCK only for the open itself, so that a serial line without
  // carrier detect does not hang it; writes are blocking and synchronous.
  // O_APPEND: a plain file standing in for the port collects the bytes of
  // every open instead of overwriting them (a tty ignores it).
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_SYNC | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kInvalid;
  // The lock stops every other opener that takes it, root included, and is
  // released with the descriptor.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return kInvalid;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return kInvalid;
  }
  // Exclusive tty mode turns away other ordinary users' opens (EBUSY), even
  // those that do not ask for the lock.
  if (::isatty(fd) && ::ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return kInvalid;
  }
  return fd;
}

bool get_settings(Handle h, Settings* settings) {
  settings->valid = false;
  if (h == kInvalid) return false;
  if (::tcgetattr(h, &settings->tio) != 0) return false;
  settings->valid = true;
  return true;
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
  // Raw input as well (nothing is read, but no echo or signals either).
  // IXON/IXOFF/IXANY, the software flow control, stay as found.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return true;
}

bool set_settings(Handle h, const Settings& settings) {
  if (h == kInvalid || !settings.valid) return false;
  return ::tcsetattr(h, TCSANOW, &settings.tio) == 0;
}

long write_all(Handle h, const void* data, std::size_t len) {
  if (h == kInvalid) return -1;
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = ::write(h, p + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

void close_port(Handle h) {
  if (h == kInvalid) return;
  // A pseudo-terminal's slave outlives our descriptor while its master is
  // open, and would stay exclusive for the next open: lift it first.
  if (::isatty(h)) ::ioctl(h, TIOCNXCL);
  ::close(h);
}

}  // namespace serial
