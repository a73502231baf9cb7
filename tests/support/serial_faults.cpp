/*
 * Swaps the table of serial calls in use for one whose entries pass through a FaultyLine. An entry
 * first counts its call and may fail it; otherwise the call goes to the wrapper's own method,
 * where it has one, or straight to the base table. The write count, the bytes accepted and the
 * fake clock are the state from which stalls, hang-ups and the slow pace are worked out. Nothing
 * here sleeps: time passes only as poll adds to the clock.
 */
#include "support/serial_faults.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

namespace {

// The table holds plain function pointers, which carry no object, so the entries find their
// FaultyLine here. This is why only one may live at a time.
FaultyLine* g_active = nullptr;

// A poll without a timeout waits "for ever": an hour of the fake clock.
constexpr long long kForeverMs = 3600 * 1000;

}  // namespace

// One entry of the wrapped table, for any entry's signature: counts the
// call, fails it when chosen, and else hands it to the wrapper's own
// behaviour (the few calls that have one) or to the base.
template <typename F>
struct FaultyEntry;

template <typename R, typename... A>
struct FaultyEntry<R (*)(A...)> {
  using Fn = R (*)(A...);
  // Field and C are template arguments, so each table entry gets a function of its own that knows
  // which base call it stands for.
  template <Fn serial::Calls::*Field, serial::Call C>
  static R call(A... a) {
    FaultyLine& f = *g_active;
    if (f.enter(C)) return static_cast<R>(-1);
    if constexpr (C == serial::Call::kWrite) {
      return f.write(a...);
    } else if constexpr (C == serial::Call::kPoll) {
      return f.poll(a...);
    } else if constexpr (C == serial::Call::kIoctl) {
      return f.ioctl(a...);
    } else if constexpr (C == serial::Call::kTcflush) {
      return f.tcflush(a...);
    } else if constexpr (C == serial::Call::kNowMs) {
      return f.clock();
    } else {
      return (f.base_.*Field)(a...);
    }
  }
};

#define FAULTY_ENTRY(field, op) \
  table_.field = &FaultyEntry<decltype(serial::Calls::field)>::call<&serial::Calls::field, serial::Call::op>

FaultyLine::FaultyLine(const serial::Calls& base) : base_(base) {
  FAULTY_ENTRY(open, kOpen);
  FAULTY_ENTRY(fstat, kFstat);
  FAULTY_ENTRY(flock, kFlock);
  FAULTY_ENTRY(ioctl, kIoctl);
  FAULTY_ENTRY(tcgetattr, kTcgetattr);
  FAULTY_ENTRY(tcsetattr, kTcsetattr);
  FAULTY_ENTRY(tcflush, kTcflush);
  FAULTY_ENTRY(write, kWrite);
  FAULTY_ENTRY(read, kRead);
  FAULTY_ENTRY(poll, kPoll);
  FAULTY_ENTRY(fdatasync, kFdatasync);
  FAULTY_ENTRY(close, kClose);
  FAULTY_ENTRY(now_ms, kNowMs);
  FAULTY_ENTRY(lstat, kLstat);
  // Set before the table goes into use, because an entry called earlier would follow a null
  // pointer. The destructor undoes the two steps in the opposite order.
  g_active = this;
  previous_ = serial::use_calls(&table_);
}

#undef FAULTY_ENTRY

FaultyLine::~FaultyLine() {
  serial::use_calls(previous_);
  g_active = nullptr;
}

void FaultyLine::fail(serial::Call c, long n, int err, bool from_then_on) {
  const int k = static_cast<int>(c);
  // Stored as an absolute count: after 3 writes, fail(kWrite, 2, EIO) stores 5, and the fifth
  // write fails.
  failures_[k] = Failure{counts_[k] + n, from_then_on, err};
}

void FaultyLine::hang_up_after(long bytes) { hang_up_at_ = bytes_ + bytes; }

void FaultyLine::stall_from_write(long n) {
  // enter() counts a write before stalled() is asked, so after 3 writes stall_from_write(1) stores
  // 4 and the fourth write is already refused.
  stall_from_ = count(serial::Call::kWrite) + n;
  stalled_queue_ = kStalledBytes;
}

void FaultyLine::stall() {
  // The present count already meets the limit, so polls and TIOCOUTQ see the stall even before
  // another write.
  stall_from_ = count(serial::Call::kWrite);
  stalled_queue_ = kStalledBytes;
}

void FaultyLine::resume() { stall_from_ = -1; }

void FaultyLine::one_byte_every(long period_ms) {
  period_ms_ = period_ms;
  // The first byte is due at once; the period counts only between bytes.
  next_byte_ms_ = clock_ms_;
}

bool FaultyLine::stalled() const { return stall_from_ >= 0 && count(serial::Call::kWrite) >= stall_from_; }

bool FaultyLine::enter(serial::Call c) {
  const int k = static_cast<int>(c);
  const long n = ++counts_[k];
  const Failure& f = failures_[k];
  if (c == serial::Call::kNowMs || f.n <= 0) return false;
  if (n == f.n || (f.from_then_on && n > f.n)) {
    errno = f.err;
    return true;
  }
  return false;
}

ssize_t FaultyLine::write(int fd, const void* data, std::size_t n) {
  if (stalled()) {
    errno = EAGAIN;
    return -1;
  }
  if (hang_up_at_ >= 0) {
    if (bytes_ >= hang_up_at_) {
      errno = EIO;
      return -1;
    }
    // Cuts the write at the limit: with 10 bytes left, a write of 64 passes on 10, and the next
    // one gets EIO.
    n = std::min<std::size_t>(n, static_cast<std::size_t>(hang_up_at_ - bytes_));
  }
  if (period_ms_ > 0) {
    if (clock_ms_ < next_byte_ms_) {
      errno = EAGAIN;
      return -1;
    }
    n = std::min<std::size_t>(n, 1);
  }
  const ssize_t r = base_.write(fd, data, n);
  // Only bytes the base took count towards the hang-up and start a new period; a failed write
  // changes neither.
  if (r > 0) {
    bytes_ += r;
    next_byte_ms_ = clock_ms_ + period_ms_;
  }
  return r;
}

int FaultyLine::poll(struct pollfd* fds, nfds_t n, int timeout_ms) {
  const long long wait = timeout_ms < 0 ? kForeverMs : timeout_ms;
  for (nfds_t k = 0; k < n; ++k) fds[k].revents = 0;
  if (stalled()) {
    clock_ms_ += wait;
    return 0;
  }
  if (period_ms_ > 0 && n > 0) {
    // With the next byte due in 100 ms, a poll of 30 moves the clock by 30 and reports nothing; a
    // following poll of 200 moves it by the remaining 70 and reports the line ready.
    clock_ms_ += std::min(wait, std::max(0LL, next_byte_ms_ - clock_ms_));
    if (clock_ms_ < next_byte_ms_) return 0;
    for (nfds_t k = 0; k < n; ++k) fds[k].revents = static_cast<short>(fds[k].events & POLLOUT);
    return static_cast<int>(n);
  }
  // The real line answers at once; only the clock pretends to wait. A
  // millisecond even for a ready line, so that no loop stands still.
  const int r = base_.poll(fds, n, 0);
  clock_ms_ += r == 0 ? wait : 1;
  return r;
}

int FaultyLine::ioctl(int fd, unsigned long request, int* arg) {
  if (request == TIOCOUTQ && stalled()) {
    *arg = stalled_queue_;
    return 0;
  }
  return base_.ioctl(fd, request, arg);
}

int FaultyLine::tcflush(int fd, int queue) {
  // Only a flush that includes the output empties the pretended queue; the base gets the call in
  // either case.
  if (queue == TCOFLUSH || queue == TCIOFLUSH) stalled_queue_ = 0;
  return base_.tcflush(fd, queue);
}
