#include "support/file_faults.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace {

FaultyFiles* g_active = nullptr;

}  // namespace

// One entry of the wrapped table, for any entry's signature: counts the
// call, fails it when chosen, else hands it to the base (with transfers
// capped) and runs the hooks.
template <typename F>
struct FaultyFileEntry;

template <typename R, typename... A>
struct FaultyFileEntry<R (*)(A...)> {
  using Fn = R (*)(A...);
  template <Fn files::Calls::*Field, files::Call C>
  static R call(A... a) {
    FaultyFiles& f = *g_active;
    if (!watched(f, a...)) {
      const R r = (f.base_.*Field)(a...);
      if constexpr (C == files::Call::kOpen) f.opened(std::get<0>(std::tie(a...)), r);
      return r;
    }
    if constexpr (C == files::Call::kClose) f.closed(a...);
    if (f.enter(C)) {
      if constexpr (C == files::Call::kClose) {
        // An injected failure still releases the descriptor, as close(2)
        // does.
        const int err = errno;
        ::close(a...);
        errno = err;
      }
      return static_cast<R>(-1);
    }
    R r;
    if constexpr (C == files::Call::kWrite || C == files::Call::kPread) {
      r = [&](int fd, auto data, std::size_t n, auto... pos) {
        return (f.base_.*Field)(fd, data, f.capped(n), pos...);
      }(a...);
    } else if constexpr (C == files::Call::kCopyRange) {
      r = [&](int from, off_t* pos, int to, std::size_t n) {
        return (f.base_.*Field)(from, pos, to, f.capped(n));
      }(a...);
    } else {
      r = (f.base_.*Field)(a...);
    }
    if constexpr (C == files::Call::kOpen) f.opened(std::get<0>(std::tie(a...)), r);
    f.leave(C);
    return r;
  }

  // Whether the call is on the watched file: by its first argument, a path
  // or a descriptor.
  template <typename First, typename... Rest>
  static bool watched(const FaultyFiles& f, First first, Rest...) {
    return f.watched(first);
  }
};

#define FAULTY_ENTRY(field, c) \
  table_.field = &FaultyFileEntry<decltype(files::Calls::field)>::call<&files::Calls::field, files::Call::c>

FaultyFiles::FaultyFiles(const files::Calls& base) : base_(base) {
  if (g_active != nullptr) {
    std::fprintf(stderr, "FaultyFiles: one at a time\n");
    std::abort();
  }
  FAULTY_ENTRY(open, kOpen);
  FAULTY_ENTRY(write, kWrite);
  FAULTY_ENTRY(pread, kPread);
  FAULTY_ENTRY(copy_range, kCopyRange);
  FAULTY_ENTRY(fsync, kFsync);
  FAULTY_ENTRY(rename, kRename);
  FAULTY_ENTRY(close, kClose);
  FAULTY_ENTRY(unlink, kUnlink);
  FAULTY_ENTRY(fsync_dir, kFsyncDir);
  FAULTY_ENTRY(write_ahead, kWriteAhead);
  FAULTY_ENTRY(ftruncate, kFtruncate);
  FAULTY_ENTRY(stat, kStat);
  FAULTY_ENTRY(fchmod, kFchmod);
  FAULTY_ENTRY(fchown, kFchown);
  FAULTY_ENTRY(copy_acl, kCopyAcl);
  FAULTY_ENTRY(link_unnamed, kLinkUnnamed);
  FAULTY_ENTRY(realpath, kRealpath);
  FAULTY_ENTRY(access, kAccess);
  FAULTY_ENTRY(flock, kFlock);
  FAULTY_ENTRY(list_dir, kListDir);
  g_active = this;
}

#undef FAULTY_ENTRY

FaultyFiles::~FaultyFiles() {
  // A test that forgot to put the plain calls back must not call into a
  // dead wrapper.
  if (&files::calls() == &table_) files::use_calls(nullptr);
  g_active = nullptr;
}

void FaultyFiles::fail(files::Call c, long n, int err) {
  failures_[static_cast<int>(c)] = Failure{n, false, err};
}

void FaultyFiles::fail_from(files::Call c, long n, int err) {
  failures_[static_cast<int>(c)] = Failure{n, true, err};
}

void FaultyFiles::opened(const char* path, int fd) {
  if (fd >= 0 && !named_.empty() && (named_ == path || (!only_ && !also_.empty() && also_ == path))) {
    fd_paths_.insert(fd);
  }
}

// open's own arguments, then its result.
void FaultyFiles::reset() {
  for (auto& c : counts_) c = 0;
  for (auto& f : failures_) f = Failure{};
  total_ = 0;
}

bool FaultyFiles::enter(files::Call c) {
  const int k = static_cast<int>(c);
  const long n = ++counts_[k];
  ++total_;
  if (before) before(c, total_);
  const Failure& f = failures_[k];
  if (f.n > 0 && (n == f.n || (f.from_then_on && n > f.n))) {
    errno = f.err;
    return true;
  }
  return false;
}

void FaultyFiles::leave(files::Call c) {
  if (!after) return;
  const int err = errno;
  after(c, total_);
  errno = err;
}
