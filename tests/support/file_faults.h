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
#include <set>
#include <string>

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

  // From now on only the calls on the file opened or named as `path` (by
  // that very string: a call naming the file, or a call on a descriptor
  // that an open of it returned) are counted, failed and hooked; every
  // other call goes straight to the base. "" (the default): every call.
  void only_file(const std::string& path) {
    named_ = path;
    only_ = true;
  }
  // The other way round: calls on the file `path` go straight to the base,
  // every other call is counted, failed and hooked.
  void except_file(const std::string& path) {
    named_ = path;
    only_ = false;
  }
  // except_file for a second file as well (`path` and the one except_file
  // named go straight to the base). Only after except_file.
  void except_also(const std::string& path) { also_ = path; }

  long count(files::Call c) const { return counts_[static_cast<int>(c)]; }
  long count() const { return total_; }
  void reset();  // forgets the counts and every chosen failure

 private:
  template <typename F>
  friend struct FaultyFileEntry;

  // Whether a call on `path` or on the descriptor `fd` is watched.
  bool watched(const char* path) const {
    return named_.empty() || (named_ == path || (!only_ && !also_.empty() && also_ == path)) == only_;
  }
  bool watched(int fd) const { return named_.empty() || (fd_paths_.count(fd) != 0) == only_; }
  // Notes the descriptors of the watched file as they open and close.
  void opened(const char* path, int fd);
  void closed(int fd) { fd_paths_.erase(fd); }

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
  std::string named_;  // the file of only_file or except_file; "" none
  std::string also_;   // the second file of except_also; "" none
  bool only_ = true;
  std::set<int> fd_paths_;  // open descriptors of that file
  std::size_t cap_ = 0;
  long counts_[files::kNumCalls] = {};
  Failure failures_[files::kNumCalls] = {};
  long total_ = 0;
};
