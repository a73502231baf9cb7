#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace files {

namespace {

int posix_fsync_dir(const char* dir) {
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int r = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  errno = err;
  return r;
}

int posix_copy_acl(const char* model, int fd) {
  static const char kAcl[] = "system.posix_acl_access";
  const ssize_t n = ::getxattr(model, kAcl, nullptr, 0);
  if (n < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : -1;  // none to copy
  std::vector<char> acl(static_cast<std::size_t>(n) + 64);
  const ssize_t got = ::getxattr(model, kAcl, acl.data(), acl.size());
  if (got < 0) return -1;
  return ::fsetxattr(fd, kAcl, acl.data(), static_cast<std::size_t>(got), 0);
}

int posix_link_unnamed(int fd, const char* path) {
  // The /proc name of the descriptor links an O_TMPFILE file without the
  // privilege that AT_EMPTY_PATH needs.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

int posix_realpath(const char* path, std::string* real) {
  char* r = ::realpath(path, nullptr);
  if (r == nullptr) return -1;
  real->assign(r);
  std::free(r);
  return 0;
}

int posix_list_dir(const char* dir, std::vector<std::string>* names) {
  DIR* d = ::opendir(dir);
  if (d == nullptr) return -1;
  names->clear();
  errno = 0;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names->push_back(n);
  }
  const int err = errno;
  ::closedir(d);
  errno = err;
  return err == 0 ? 0 : -1;
}

const Calls kPosix = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd, const void* data, std::size_t n) { return ::write(fd, data, n); },
    [](int fd, void* data, std::size_t n, off_t pos) { return ::pread(fd, data, n, pos); },
    [](int from, off_t* pos, int to, std::size_t n) {
      return ::copy_file_range(from, pos, to, nullptr, n, 0);
    },
    [](int fd) { return ::fsync(fd); },
    [](const char* from, const char* to) { return ::rename(from, to); },
    [](int fd) { return ::close(fd); },
    [](const char* path) { return ::unlink(path); },
    posix_fsync_dir,
    [](int fd, off_t pos, off_t n) { return ::sync_file_range(fd, pos, n, SYNC_FILE_RANGE_WRITE); },
    [](int fd, off_t n) { return ::ftruncate(fd, n); },
    [](const char* path, struct stat* st) { return ::stat(path, st); },
    [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); },
    posix_copy_acl,
    posix_link_unnamed,
    posix_realpath,
    [](const char* path, int mode) { return ::access(path, mode); },
    [](int fd, int operation) { return ::flock(fd, operation); },
    posix_list_dir,
};

const Calls* in_use = &kPosix;

// Directories whose fsync failed after a rename, to be synced again.
std::vector<std::string> pending_dirs;

// One copy_file_range call asks for this much (the kernel may move less);
// between calls the write-back of what was copied is started.
constexpr std::size_t kCopyRequest = static_cast<std::size_t>(kWriteAheadBytes);
// Buffer of the read/write copy, for file systems without copy_file_range.
constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;

bool no_kernel_copy(int err) { return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP; }

// Copies bytes [0, size) of source onto `to` (at its offset), starting the
// write-back of every kWriteAheadBytes bytes as they are copied.
bool copy_all(const Calls& c, int source, off_t size, int to) {
  off_t pos = 0, started = 0;
  auto write_ahead = [&] {
    if (pos - started < kWriteAheadBytes) return;
    c.write_ahead(to, started, pos - started);
    started = pos;
  };
  auto request = [&](std::size_t most) {
    return static_cast<std::size_t>(std::min<off_t>(size - pos, static_cast<off_t>(most)));
  };
  while (pos < size) {
    const ssize_t k = c.copy_range(source, &pos, to, request(kCopyRequest));
    if (k > 0) {
      write_ahead();
      continue;
    }
    if (k == 0) {  // the source is shorter than it should be
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    if (pos == 0 && no_kernel_copy(errno)) break;
    return false;
  }
  std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  while (pos < size) {
    const ssize_t k = c.pread(source, buffer.get(), request(kCopyBuffer), pos);
    if (k == 0) {
      errno = EIO;
      return false;
    }
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (write_all(c, to, buffer.get(), static_cast<std::size_t>(k)) < 0) return false;
    pos += k;
    write_ahead();
  }
  return true;
}

// The failure of `call` on `path` (`step`: the entry that failed), with
// errno as its code; errno is left as it is.
Status failure(const char* call, const std::string& path, const char* step) {
  const int err = errno;
  Status s = Status::Error(err, std::string(call) + " " + path + ": " + step);
  errno = err;
  return s;
}

}  // namespace

const char* call_name(Call c) {
  static const char* const kNames[kNumCalls] = {
      "open",     "write",        "pread",       "copy_range", "fsync", "rename",  "close",
      "unlink",   "fsync_dir",    "write_ahead", "ftruncate",  "stat",  "fchmod",  "fchown",
      "copy_acl", "link_unnamed", "realpath",    "access",     "flock", "list_dir"};
  const int k = static_cast<int>(c);
  return k >= 0 && k < kNumCalls ? kNames[k] : "?";
}

const Calls& posix_calls() { return kPosix; }

const Calls& calls() { return *in_use; }

const Calls* use_calls(const Calls* c) {
  const Calls* before = in_use;
  in_use = c ? c : &kPosix;
  return before;
}

std::string dir_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status read_all(const Calls& c, const char* path, int flags, std::string* content) {
  content->clear();
  const int fd = c.open(path, flags | O_CLOEXEC, 0);
  if (fd < 0) return failure("read_all", path, "open");
  char block[4096];
  for (off_t pos = 0;;) {
    const ssize_t k = c.pread(fd, block, sizeof block, pos);
    if (k == 0) break;
    if (k < 0) {
      if (errno == EINTR) continue;
      const Status s = failure("read_all", path, "pread");
      c.close(fd);
      errno = s.code();
      return s;
    }
    content->append(block, static_cast<std::size_t>(k));
    pos += k;
  }
  c.close(fd);
  return Status();
}

bool can_open(const Calls& c, const char* path, int flags) {
  const int fd = c.open(path, flags | O_CLOEXEC, 0);
  if (fd < 0) return false;
  c.close(fd);
  return true;
}

ssize_t write_all(const Calls& c, int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t k = c.write(fd, p + done, n - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (k == 0) {  // no progress: treat as a full device
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<std::size_t>(k);
  }
  return static_cast<ssize_t>(done);
}

Status copy_block(const Calls& c, int source, off_t pos, off_t n, int to, const void* data) {
  const off_t start = pos, end = pos + n;
  while (pos < end) {
    const ssize_t k = c.copy_range(source, &pos, to, static_cast<std::size_t>(end - pos));
    if (k > 0) continue;
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && pos == start && no_kernel_copy(errno)) {
      if (write_all(c, to, data, static_cast<std::size_t>(n)) < 0) {
        return failure("copy_block", "descriptor " + std::to_string(to), "write");
      }
      return Status();
    }
    if (k == 0) errno = EIO;  // the source is shorter than it should be
    return failure("copy_block", "descriptor " + std::to_string(to), "copy_range");
  }
  return Status();
}

namespace {

// The path by which `target` is replaced: the file it names, whatever links
// lead there. A target that does not exist yet is made where it is named.
std::string real_path(const Calls& c, const char* target) {
  std::string real;
  if (c.realpath(target, &real) == 0) return real;
  return target;
}

// Gives the new file the model's owner, group, ACL and mode, in that order:
// a change of owner clears set-id bits and an ACL sets the group bits, so
// the mode goes last. The owner can only be kept by a process allowed to
// give files away (root, or the owner itself); otherwise the group alone
// is tried, then nothing more: the file stays the running user's.
bool copy_permissions(const Calls& c, int fd, const char* model) {
  struct stat st;
  if (c.stat(model, &st) != 0) return true;  // no model: the umask's mode
  if (c.fchown(fd, st.st_uid, st.st_gid) != 0 && c.fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not ours to give away: keep the running user's, as any new file.
  }
  if (c.copy_acl(model, fd) != 0) return false;
  return c.fchmod(fd, st.st_mode & 07777) == 0;
}

// A name of this process's own beside the target.
std::string own_name(const std::string& target, unsigned n) {
  return target + ".novo-" + std::to_string(::getpid()) + "-" + std::to_string(n);
}

}  // namespace

Status begin_replacement(const Calls& c, const char* target, const char* model, Replacement* r) {
  // A folder still to be synced is tried again here; one that still fails
  // stays pending, and the new replacement goes on regardless.
  (void)sync_pending_dirs(c);
  *r = Replacement{};
  r->target = real_path(c, target);
  r->dir = dir_of(r->target);
  // Unnamed first: a crash before the end leaves nothing behind.
  r->fd = c.open(r->dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (r->fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      return failure("begin_replacement", r->target, "open");
    }
    // Made under a name of our own; O_EXCL proves it is ours.
    for (unsigned n = 0; r->fd < 0; ++n) {
      r->name = own_name(r->target, n);
      r->fd = c.open(r->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (r->fd < 0 && (errno != EEXIST || n == 1000)) {
        const Status s = failure("begin_replacement", r->name, "open");
        r->name.clear();
        return s;
      }
    }
  }
  if (!copy_permissions(c, r->fd, model)) {
    const Status s = failure("begin_replacement", r->target, "permissions");
    abandon_replacement(c, r);
    return s;
  }
  return Status();
}

Status finish_replacement(const Calls& c, Replacement* r, int* dir_error) {
  if (dir_error) *dir_error = 0;
  const char* step = "fsync";
  bool ok = c.fsync(r->fd) == 0;
  // An unnamed file gets its name while still open.
  for (unsigned n = 0; ok && r->name.empty(); ++n) {
    const std::string name = own_name(r->target, n);
    if (c.link_unnamed(r->fd, name.c_str()) == 0) {
      r->name = name;
    } else if (errno != EEXIST || n == 1000) {
      ok = false;
      step = "link";
    }
  }
  if (!ok) {
    const Status s = failure("finish_replacement", r->target, step);
    abandon_replacement(c, r);
    return s;
  }
  const int fd = r->fd;
  r->fd = -1;
  step = "close";
  ok = c.close(fd) == 0;
  if (ok) {
    step = "rename";
    ok = c.rename(r->name.c_str(), r->target.c_str()) == 0;
  }
  if (!ok) {
    const Status s = failure("finish_replacement", r->target, step);
    c.unlink(r->name.c_str());
    r->name.clear();
    errno = s.code();
    return s;
  }
  r->name.clear();
  if (c.fsync_dir(r->dir.c_str()) != 0) {
    if (dir_error) *dir_error = errno;
    if (std::find(pending_dirs.begin(), pending_dirs.end(), r->dir) == pending_dirs.end()) {
      pending_dirs.push_back(r->dir);
    }
  }
  return Status();
}

void abandon_replacement(const Calls& c, Replacement* r) {
  const int err = errno;
  if (r->fd >= 0) c.close(r->fd);
  if (!r->name.empty()) c.unlink(r->name.c_str());
  r->fd = -1;
  r->name.clear();
  errno = err;
}

void forget_pending_dirs() { pending_dirs.clear(); }

Status sync_pending_dirs(const Calls& c) {
  const int err = errno;
  Status last;
  auto still = std::remove_if(pending_dirs.begin(), pending_dirs.end(), [&](const std::string& p) {
    if (c.fsync_dir(p.c_str()) == 0) return true;
    last = failure("sync_pending_dirs", p, "fsync_dir");
    return false;
  });
  pending_dirs.erase(still, pending_dirs.end());
  errno = err;
  return last;
}

Status replace_with(const Calls& c, int source, off_t size, const char* target, const char* model,
                    int* dir_error) {
  Replacement r;
  if (Status s = begin_replacement(c, target, model, &r); !s.ok()) return s;
  if (!copy_all(c, source, size, r.fd)) {
    const Status s = failure("replace_with", r.target, "copy");
    abandon_replacement(c, &r);
    return s;
  }
  return finish_replacement(c, &r, dir_error);
}

}  // namespace files
