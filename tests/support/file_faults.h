// Test support: a file-call table that fails on cue. It wraps another table
// of file calls (platform/files.h), counting every call; it can fail the Nth
// call of any entry with any errno (once, or from then on), cap transfers to
// make them short, and run a hook before and after every call (the crash
// tests stop the process there).
//
// One at a time: its entries find it through a single pointer. It is
// installed with files::use_calls(&faults.table()).
#pragma once

#include <cstddef>
#include <functional>

#include "platform/files.h"

class FaultyFiles {
 public:
  explicit FaultyFiles(const files::Calls& base = files::posix_calls());
  ~FaultyFiles();
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;

  // The wrapped table, to install.
  const files::Calls& table() const { return table_; }

  // The n-th call (from 1, counted from now on) of `c` fails with `err`
  // without reaching the base. Replaces an earlier choice for `c`.
  void fail(files::Call c, long n, int err);
  // Every call of `c` from the n-th on fails with `err`.
  void fail_from(files::Call c, long n, int err);
  // Caps every write, pread and copy_range at `n` bytes (short transfers,
  // so that a copy or a read takes many calls). 0: no cap.
  void cap_transfers(std::size_t n) { cap_ = n; }
  // Called with the entry and the number of the call among all calls, from
  // 1: `before` before the call reaches the base, `after` after.
  std::function<void(files::Call, long)> before, after;

  long count(files::Call c) const { return counts_[static_cast<int>(c)]; }
  long count() const { return total_; }
  void reset();  // forgets the counts and every chosen failure

 private:
  template <typename F>
  friend struct FaultyFileEntry;

  // Counts a call of `c` and runs `before`; true (with errno set) when it
  // must fail without reaching the base.
  bool enter(files::Call c);
  void leave(files::Call c);
  std::size_t capped(std::size_t n) const { return cap_ > 0 && n > cap_ ? cap_ : n; }

  struct Failure {
    long n = 0;  // 0: none
    bool from_then_on = false;
    int err = 0;
  };
  files::Calls base_;
  files::Calls table_;
  std::size_t cap_ = 0;
  long counts_[files::kNumCalls] = {};
  Failure failures_[files::kNumCalls] = {};
  long total_ = 0;
};
