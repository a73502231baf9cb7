#include "support/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "pty_pair.h"

namespace {

// Upper bound on waiting for the marker; only reached when it was lost.
constexpr int kEsperaMaximaMs = 5000;

}  // namespace

PtyPort::PtyPort(const std::string& link_name, bool raw) : link_(link_name) {
  if (!ptypair::open_pair(raw, &master_, &slave_, &slave_path_)) throw std::runtime_error("openpty failed");
  if (!link_.empty() && symlink(slave_path_.c_str(), link_.c_str()) != 0) {
    throw std::runtime_error("symlink " + link_ + " failed");
  }
}

PtyPort::~PtyPort() {
  if (!link_.empty()) unlink(link_.c_str());
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtyPort::hang_up() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  slave_ = master_ = -1;
}

std::string PtyPort::drain() {
  std::string got;
  switch (ptypair::drain_to_marker(master_, slave_, kEsperaMaximaMs, &got)) {
    case ptypair::Drain::kDone:
      break;
    case ptypair::Drain::kBytesAfterMarker:
      ADD_FAILURE() << "bytes after the drain marker";
      break;
    case ptypair::Drain::kMarkerNotWritten:
      ADD_FAILURE() << "could not write the drain marker to the pty";
      break;
    case ptypair::Drain::kTimedOut:
      ADD_FAILURE() << "the drain marker never arrived; got " << got.size() << " bytes";
      break;
    case ptypair::Drain::kReadFailed:
      ADD_FAILURE() << "reading the pty master failed";
      break;
  }
  return got;
}

struct termios PtyPort::settings() const {
  struct termios t {};
  if (tcgetattr(slave_, &t) != 0) ADD_FAILURE() << "tcgetattr on the pty slave failed";
  return t;
}

void PtyPort::apply(const struct termios& t) {
  if (tcsetattr(slave_, TCSANOW, &t) != 0) ADD_FAILURE() << "tcsetattr on the pty slave failed";
}

void PtyPort::send_xoff() { send_flow('\x13'); }

void PtyPort::send_xon() { send_flow('\x11'); }

void PtyPort::send_flow(char c) {
  const char bytes[2] = {c, '~'};
  if (write(master_, bytes, 2) != 2) {
    ADD_FAILURE() << "could not write to the pty master";
    return;
  }
  for (;;) {
    struct pollfd p = {slave_, POLLIN, 0};
    const int r = poll(&p, 1, kEsperaMaximaMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ADD_FAILURE() << "the flow control marker never reached the slave";
      return;
    }
    char got = 0;
    const ssize_t n = read(slave_, &got, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) {
      ADD_FAILURE() << "reading the pty slave failed";
      return;
    }
    if (got == '~') return;
  }
}
