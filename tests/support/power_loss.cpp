#include "support/power_loss.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

PowerLossFiles* g_active = nullptr;

// The whole content of the open descriptor `fd` (read from its first byte,
// its offset untouched). False with errno on a read error.
bool read_all(int fd, std::string* out) {
  out->clear();
  char buf[1 << 16];
  for (off_t pos = 0;;) {
    const ssize_t k = ::pread(fd, buf, sizeof buf, pos);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return false;
    if (k == 0) return true;
    out->append(buf, static_cast<std::size_t>(k));
    pos += k;
  }
}

// The content of the file at `path` (a last symbolic link not followed).
bool read_path(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = read_all(fd, out);
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

// The content of the file open as `fd`, even when it was opened for writing
// only (an O_TMPFILE file is): read through a descriptor of its own.
bool read_descriptor(int fd, std::string* out) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const int reader = ::open(proc.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) return false;
  const bool ok = read_all(reader, out);
  const int err = errno;
  ::close(reader);
  errno = err;
  return ok;
}

// Makes `path` a new regular file holding `content`, with permission bits
// `mode` (not narrowed by the umask), replacing whatever had the name.
bool put_file(const std::string& path, const std::string& content, mode_t mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < content.size();) {
    const ssize_t k = ::write(fd, content.data() + done, content.size() - done);
    if (k < 0 && errno == EINTR) continue;
    ok = k > 0;
    if (k == 0) errno = ENOSPC;
    if (ok) done += static_cast<std::size_t>(k);
  }
  ok = ok && ::fchmod(fd, mode & 07777) == 0;
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

std::string real_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return path;
  std::string s(r);
  std::free(r);
  return s;
}

}  // namespace

PowerLossFiles::PowerLossFiles(const files::Calls& base, bool forward_syncs)
    : base_(base), table_(base), forward_syncs_(forward_syncs) {
  if (g_active != nullptr) {
    std::fprintf(stderr, "PowerLossFiles: one at a time\n");
    std::abort();
  }
  g_active = this;
  // Only the calls that create, sync, name or remove files change what a
  // power loss keeps; every other entry is the base's own.
  table_.open = [](const char* path, int flags, mode_t mode) { return g_active->open(path, flags, mode); };
  table_.fsync = [](int fd) { return g_active->fsync(fd); };
  table_.rename = [](const char* from, const char* to) { return g_active->rename(from, to); };
  table_.close = [](int fd) { return g_active->close(fd); };
  table_.unlink = [](const char* path) { return g_active->unlink(path); };
  table_.fsync_dir = [](const char* dir) { return g_active->fsync_dir(dir); };
  table_.link_unnamed = [](int fd, const char* path) { return g_active->link_unnamed(fd, path); };
}

PowerLossFiles::~PowerLossFiles() {
  if (&files::calls() == &table_) files::use_calls(nullptr);
  g_active = nullptr;
}

bool PowerLossFiles::list(const std::string& path, std::map<std::string, Entry>* out) {
  out->clear();
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return false;
  const int dfd = ::dirfd(d);
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    std::shared_ptr<File>& f = live_[Key{st.st_dev, st.st_ino}];
    if (!f) f = std::make_shared<File>();
    (*out)[e->d_name] = Entry{f, st.st_mode};
  }
  ::closedir(d);
  return true;
}

bool PowerLossFiles::watch(const std::string& dir_path) {
  struct stat st;
  if (::stat(dir_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const Key k{st.st_dev, st.st_ino};
  if (dirs_.count(k) != 0) return true;
  Directory d;
  d.path = real_path(dir_path);
  if (!list(d.path, &d.durable)) return false;
  dirs_.emplace(k, std::move(d));
  return true;
}

std::shared_ptr<PowerLossFiles::File> PowerLossFiles::track_path(const std::string& path, Key* key) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const Key k{st.st_dev, st.st_ino};
  if (key) *key = k;
  std::shared_ptr<File>& f = live_[k];
  if (!f) f = std::make_shared<File>();
  if (!f->known) {
    // Never touched until now: what it holds is what a power loss keeps.
    std::string content;
    if (read_path(path, &content)) {
      f->known = true;
      f->durable = std::move(content);
    }
  }
  return f;
}

bool PowerLossFiles::last_name(const Key& k, nlink_t links) const {
  if (links > 1) return false;
  for (const auto& [fd, key] : fds_) {
    if (!(key < k) && !(k < key)) return false;
  }
  return true;
}

int PowerLossFiles::open(const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    // An unnamed file in the directory `path`: nothing of it is durable
    // until it is synced and linked in, and the directory synced.
    watch(path);
    const int fd = base_.open(path, flags, mode);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
      const Key k{st.st_dev, st.st_ino};
      auto f = std::make_shared<File>();
      f->known = true;
      live_[k] = f;
      fds_[fd] = k;
    }
    return fd;
  }
  // The directory is listed before a file is created in it, and an existing
  // file's content is taken before an O_TRUNC cuts it.
  struct stat st;
  const bool existed = ::stat(path, &st) == 0;
  if (existed) {
    const std::string real = real_path(path);
    watch(files::dir_of(real));
    if (S_ISREG(st.st_mode)) track_path(real);
  } else {
    watch(files::dir_of(path));
  }
  const int fd = base_.open(path, flags, mode);
  if (fd < 0) return fd;
  struct stat opened;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    const Key k{opened.st_dev, opened.st_ino};
    std::shared_ptr<File>& f = live_[k];
    if (!existed || !f) {
      // Created by this open: no durable content yet (a stale File of a
      // removed inode with the same number is left to the listings).
      f = std::make_shared<File>();
      f->known = true;
    }
    fds_[fd] = k;
  }
  return fd;
}

int PowerLossFiles::fsync(int fd) {
  if (++file_syncs_ == lose_file_sync_) return ::fcntl(fd, F_GETFD) < 0 ? -1 : 0;
  if (forward_syncs_) {
    if (base_.fsync(fd) != 0) return -1;
  } else if (::fcntl(fd, F_GETFD) < 0) {
    return -1;  // EBADF, as fsync would say
  }
  const auto it = fds_.find(fd);
  if (it == fds_.end()) return 0;  // not a file the model watches
  std::shared_ptr<File>& f = live_[it->second];
  if (!f) f = std::make_shared<File>();
  std::string content;
  if (!read_descriptor(fd, &content)) return -1;
  f->known = true;
  f->durable = std::move(content);
  return 0;
}

int PowerLossFiles::rename(const char* from, const char* to) {
  watch(files::dir_of(from));
  watch(files::dir_of(to));
  Key source, target;
  const bool has_source = track_path(from, &source) != nullptr;
  struct stat st;
  const bool has_target = ::lstat(to, &st) == 0 && S_ISREG(st.st_mode);
  if (has_target) track_path(to, &target);
  const bool same = has_source && has_target && !(source < target) && !(target < source);
  const bool dies = has_target && !same && last_name(target, st.st_nlink);
  const int r = base_.rename(from, to);
  if (r == 0 && dies) live_.erase(target);
  return r;
}

int PowerLossFiles::close(int fd) {
  const auto it = fds_.find(fd);
  if (it == fds_.end()) return base_.close(fd);
  const Key k = it->second;
  struct stat st;
  const bool unnamed = ::fstat(fd, &st) == 0 && st.st_nlink == 0;
  // close(2) releases the descriptor even when it fails.
  fds_.erase(it);
  const int r = base_.close(fd);
  if (unnamed && last_name(k, 0)) live_.erase(k);
  return r;
}

int PowerLossFiles::unlink(const char* path) {
  watch(files::dir_of(path));
  Key k;
  struct stat st;
  const bool has = ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && track_path(path, &k) != nullptr;
  const bool dies = has && last_name(k, st.st_nlink);
  const int r = base_.unlink(path);
  if (r == 0 && dies) live_.erase(k);
  return r;
}

int PowerLossFiles::fsync_dir(const char* dir) {
  struct stat st;
  if (++dir_syncs_ == lose_dir_sync_) return ::stat(dir, &st);
  if (forward_syncs_) {
    if (base_.fsync_dir(dir) != 0) return -1;
  } else if (::stat(dir, &st) != 0) {
    return -1;
  } else if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  // Every change of names made in it so far is durable now.
  if (::stat(dir, &st) != 0) return 0;
  const auto it = dirs_.find(Key{st.st_dev, st.st_ino});
  if (it == dirs_.end()) {
    watch(dir);
  } else {
    list(it->second.path, &it->second.durable);
  }
  return 0;
}

int PowerLossFiles::link_unnamed(int fd, const char* path) {
  watch(files::dir_of(path));
  return base_.link_unnamed(fd, path);
}

bool PowerLossFiles::power_cut() {
  bool ok = true;
  int err = 0;
  auto failed = [&] {
    if (ok) err = errno;
    ok = false;
  };
  for (auto& [key, d] : dirs_) {
    std::map<std::string, Entry> now;
    if (!list(d.path, &now)) {
      failed();
      continue;
    }
    // Names made since the last sync of the directory go.
    for (const auto& [name, e] : now) {
      if (d.durable.count(name) == 0 && ::unlink((d.path + "/" + name).c_str()) != 0) failed();
    }
    // The durable names come back, each with its file's durable content;
    // a file never touched is still there as it was.
    for (const auto& [name, e] : d.durable) {
      if (!e.file->known) continue;
      if (!put_file(d.path + "/" + name, e.file->durable.value_or(std::string()), e.mode)) failed();
    }
  }
  live_.clear();
  fds_.clear();
  dirs_.clear();
  if (!ok) errno = err;
  return ok;
}
