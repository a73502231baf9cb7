// Test support: a serial line that misbehaves on cue. It wraps a table of
// serial system calls (platform/serial_calls.h), counting every call, and
// can fail any call, hang the line up after so many bytes, stall it, or make
// it slow. Its clock is a fake one that only the wrapper moves: a poll that
// would wait moves the clock by its timeout and returns at once, so a stall
// of two seconds is seen at once and the same way on every run.
//
// While it lives it is the table in use; the destructor puts back the one
// that was. One at a time.
#pragma once

#include <cstddef>

#include "platform/serial_calls.h"

class FaultyLine {
 public:
  explicit FaultyLine(const serial::Calls& base = serial::posix_calls());
  ~FaultyLine();
  FaultyLine(const FaultyLine&) = delete;
  FaultyLine& operator=(const FaultyLine&) = delete;

  // The n-th call of `c` (from 1, counted from now on) fails with `err`
  // without reaching the base; with `from_then_on`, every later one too.
  // Replaces an earlier choice for `c`. The clock never fails.
  void fail(serial::Call c, long n, int err, bool from_then_on = false);

  // The line hangs up once `bytes` more bytes went through: the write that
  // reaches the limit is cut short there, and every later write fails with
  // EIO (a USB adapter pulled out).
  void hang_up_after(long bytes);

  // From the n-th write (from 1, counted from now on) the line makes no
  // progress: writes fail with EAGAIN without reaching the base, polls
  // report nothing ready (the clock moves by their timeout), and TIOCOUTQ
  // reports kStalledBytes held in the driver until a tcflush of the output
  // throws them away. stall() does the same from now on, as if bytes taken
  // before could not leave. resume() ends it.
  void stall_from_write(long n);
  void stall();
  void resume();
  static constexpr int kStalledBytes = 64;

  // A slow printer: a write takes one byte only when `period_ms` passed on
  // the clock since the last byte taken (EAGAIN before), and a poll moves
  // the clock up to then (or by its timeout, if that is shorter). 0: off.
  void one_byte_every(long period_ms);

  long count(serial::Call c) const { return counts_[static_cast<int>(c)]; }
  long bytes() const { return bytes_; }  // bytes the base accepted
  long long now_ms() const { return clock_ms_; }

 private:
  template <typename F>
  friend struct FaultyEntry;

  // Counts a call of `c`; true (with errno set) when it must fail.
  bool enter(serial::Call c);

  // The calls that do more than count and fail.
  ssize_t write(int fd, const void* data, std::size_t n);
  int poll(struct pollfd* fds, nfds_t n, int timeout_ms);
  int ioctl(int fd, unsigned long request, int* arg);
  int tcflush(int fd, int queue);
  bool stalled() const;
  long long clock() const { return clock_ms_; }

  struct Failure {
    long n = 0;  // 0: none
    bool from_then_on = false;
    int err = 0;
  };

  serial::Calls base_;
  serial::Calls table_;
  const serial::Calls* previous_ = nullptr;
  long counts_[serial::kNumCalls] = {};
  Failure failures_[serial::kNumCalls] = {};
  long hang_up_at_ = -1;   // bytes_ at which the line hangs up; -1 never
  long stall_from_ = -1;   // write count from which it stalls; -1 never
  int stalled_queue_ = 0;  // bytes TIOCOUTQ reports while stalled
  long period_ms_ = 0;
  long long next_byte_ms_ = 0;
  long bytes_ = 0;
  long long clock_ms_ = 1000000;
};
