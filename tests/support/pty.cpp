/*
 * Plays the printer at the master end of a pseudo-terminal. Until answer_status() is called,
 * drain() hands over the bytes of the line as they came. From then on a replaced poll in the
 * serial table runs take_turn() ahead of the real one: bytes go from the line into pending_, and
 * from there either become answers written back to the master or end up in printed_, which drain()
 * empties. The global g_answering leads the plain poll function back to its port, so only one port
 * can answer at a time.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "pty_pair.h"

namespace {

// Upper bound on waiting for the marker; only reached when it was lost.
constexpr int kEsperaMaximaMs = 5000;

// The port whose printer takes its turns in the serial table (one at a time).
PtyPort* g_answering = nullptr;

// Monotonic, so setting the system clock cannot stretch or cut a wait: 3 s and 250000000 ns give
// 3250.
long long monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// The serial table's poll with the printer's turn in front of it.
struct PtyTurn {
  // At most one turn for each call, taken before the real poll, which then finds the answers
  // waiting and gets its timeout unchanged. A poll without POLLIN on the line gives no turn.
  static int poll(struct pollfd* fds, nfds_t n, int timeout_ms) {
    PtyPort* p = g_answering;
    if (p != nullptr) {
      for (nfds_t k = 0; k < n; ++k) {
        if ((fds[k].events & POLLIN) && p->is_our_line(fds[k].fd)) {
          p->take_turn(false);
          break;
        }
      }
    }
    return p != nullptr ? p->base_.poll(fds, n, timeout_ms) : serial::posix_calls().poll(fds, n, timeout_ms);
  }
};

void PtyPort::answer_status(const PrinterStatus& s) {
  status_ = s;
  answering_ = true;
  if (installed_) return;
  if (g_answering != nullptr) throw std::runtime_error("a printer already answers its status");
  struct stat st;
  if (fstat(slave_, &st) != 0) throw std::runtime_error("fstat on the pty slave failed");
  slave_rdev_ = st.st_rdev;
  // The table in use is copied before ours goes in: base_.poll has to be the real one, since
  // PtyTurn::poll forwards to it.
  base_ = serial::calls();
  table_ = base_;
  table_.poll = PtyTurn::poll;
  g_answering = this;
  previous_ = serial::use_calls(&table_);
  installed_ = true;
}

const serial::Calls& PtyPort::calls() const {
  if (!installed_) throw std::runtime_error("PtyPort::calls() before answer_status()");
  return table_;
}

// The terminal opens the slave under a descriptor of its own, so the two are matched by device
// number, not by descriptor.
bool PtyPort::is_our_line(int fd) const {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == slave_rdev_;
}

// After hang_up() master_ is -1 and a turn does nothing.
void PtyPort::take_turn(bool all) {
  if (master_ < 0) return;
  std::string got;
  switch (ptypair::drain_to_marker(master_, slave_, kEsperaMaximaMs, &got)) {
    case ptypair::Drain::kDone:
      break;
    default:
      ADD_FAILURE() << "the printer's turn could not read the line";
      break;
  }
  pending_ += got;
  std::string answers;
  std::size_t k = 0;
  while (k < pending_.size()) {
    if (pending_[k] != '\x10') {
      printed_ += pending_[k++];
      continue;
    }
    // With "A", 0x10, 0x04 pending, A is printed and the scan stops at k = 1, as 1 + 3 > 3. The
    // two bytes left wait for the next turn, which may bring the n.
    if (k + 3 > pending_.size() && !all) break;  // the rest of it is on its way
    if (k + 3 <= pending_.size() && pending_[k + 1] == '\x04' &&
        (pending_[k + 2] == 1 || pending_[k + 2] == 2 || pending_[k + 2] == 4)) {
      const char n = pending_[k + 2];
      questions_ += n;
      answers += static_cast<char>(n == 1 ? status_.printer : n == 2 ? status_.offline : status_.paper);
      k += 3;
      continue;
    }
    // Only the 0x10 is passed on and the scan resumes at the next byte, so 10 10 04 01 still
    // yields the question that starts at the second 10.
    printed_ += pending_[k++];
  }
  pending_.erase(0, k);
  if (!answering_ || answers.empty()) return;
  if (!ptypair::write_all(master_, answers.data(), answers.size())) {
    ADD_FAILURE() << "could not write the status answers to the pty master";
    return;
  }
  // Back to the terminal only once every answer byte can be read at its
  // end of the line (which the helper's slave shares).
  const long long until = monotonic_ms() + kEsperaMaximaMs;
  for (;;) {
    int ready = 0;
    if (ioctl(slave_, FIONREAD, &ready) == 0 && ready >= static_cast<int>(answers.size())) return;
    if (monotonic_ms() > until) {
      ADD_FAILURE() << "the status answers never reached the pty slave";
      return;
    }
    struct pollfd p = {slave_, POLLIN, 0};
    poll(&p, 1, 1);
  }
}

PtyPort::PtyPort(const std::string& link_name, bool raw) : link_(link_name) {
  if (!ptypair::open_pair(raw, &master_, &slave_, &slave_path_)) throw std::runtime_error("openpty failed");
  if (!link_.empty() && symlink(slave_path_.c_str(), link_.c_str()) != 0) {
    throw std::runtime_error("symlink " + link_ + " failed");
  }
}

// The serial table points into this object, so the previous one goes back before anything is torn
// down.
PtyPort::~PtyPort() {
  if (installed_) {
    serial::use_calls(previous_);
    g_answering = nullptr;
  }
  if (!link_.empty()) unlink(link_.c_str());
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtyPort::hang_up() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  // The -1 keeps the destructor from closing the descriptors a second time.
  slave_ = master_ = -1;
}

std::string PtyPort::drain() {
  // Tests installed_, not answering_: after stop_answering() the questions must still be sorted
  // out.
  if (installed_) {
    // A printer that answers: what it was sent, less its questions.
    take_turn(true);
    std::string out;
    out.swap(printed_);
    return out;
  }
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
  // With IXON set the line discipline swallows c, so '~' is what arrives; other input read before
  // it is discarded.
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
