// Every file call the terminal makes, behind one table (in the manner of
// SQLite's system-call table): the register, the list export, the
// configuration, the screen pictures and the start-up checks all call
// through the table in use, so that tests can make any call fail (a full
// disk, an I/O error, a failed rename), stop the process at any of them, or
// model what a power loss keeps, and check that the register survives.
//
// Every entry has the POSIX shape: -1 and errno on failure. The default
// table is plain POSIX; use_calls() installs another. Not thread-safe: the
// terminal has one thread.
//
// The calls below that can fail return a Status: its code() is the errno of
// the entry that failed, and errno is left at that same value unless the
// call says otherwise (callers that go on with other calls before they
// report may read either).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/status.h"

namespace files {

struct Calls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, std::size_t n);
  ssize_t (*pread)(int fd, void* data, std::size_t n, off_t pos);
  // copy_file_range from `from` at *pos (advanced) to `to` at its offset.
  // ENOSYS, EXDEV, EINVAL or EOPNOTSUPP: the caller copies by pread/write.
  ssize_t (*copy_range)(int from, off_t* pos, int to, std::size_t n);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*close)(int fd);
  int (*unlink)(const char* path);
  int (*fsync_dir)(const char* dir);  // open, fsync, close a directory
  // Starts writing [pos, pos+n) of fd to the disk without waiting
  // (sync_file_range SYNC_FILE_RANGE_WRITE), so that a later fsync finds
  // less to do. Only a hint: callers ignore its failure.
  int (*write_ahead)(int fd, off_t pos, off_t n);
  int (*ftruncate)(int fd, off_t n);
  int (*stat)(const char* path, struct stat* st);  // follows links
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  // Gives `fd` the access ACL of `model` (the POSIX ACL extended
  // attribute). A file system or a file without ACLs is no failure.
  int (*copy_acl)(const char* model, int fd);
  // Links the unnamed file `fd` (opened with O_TMPFILE) in as `path`.
  int (*link_unnamed)(int fd, const char* path);
  // The file's path with every symbolic link resolved.
  int (*realpath)(const char* path, std::string* real);
  int (*access)(const char* path, int mode);
  int (*flock)(int fd, int operation);
  // The names in the directory `dir` ("." and ".." left out).
  int (*list_dir)(const char* dir, std::vector<std::string>* names);
};

// The entries, one kind each, in table order (as counted and failed by test
// wrappers).
enum class Call {
  kOpen,
  kWrite,
  kPread,
  kCopyRange,
  kFsync,
  kRename,
  kClose,
  kUnlink,
  kFsyncDir,
  kWriteAhead,
  kFtruncate,
  kStat,
  kFchmod,
  kFchown,
  kCopyAcl,
  kLinkUnnamed,
  kRealpath,
  kAccess,
  kFlock,
  kListDir
};
constexpr int kNumCalls = 20;

// The entry's name, as in the table.
const char* call_name(Call c);

// The plain POSIX table.
const Calls& posix_calls();

// The table in use (posix_calls() unless another was installed).
const Calls& calls();

// Installs `c` (not copied, not owned) for every later call; nullptr goes
// back to posix_calls(). Returns the table that was in use.
const Calls* use_calls(const Calls* c);

// A writer starts the write-back of every this many bytes as it goes.
constexpr off_t kWriteAheadBytes = off_t{1} << 20;

// The whole content of `path` into *content, opened with `flags` (O_RDONLY,
// or O_RDWR for a file that must also be writable). A failure when it
// cannot be opened or a read fails.
Status read_all(const Calls& c, const char* path, int flags, std::string* content);

// Whether `path` can be opened with `flags` (then closed at once).
bool can_open(const Calls& c, const char* path, int flags);

// Writes all n bytes, looping over short writes and EINTR. -1 on error.
ssize_t write_all(const Calls& c, int fd, const void* data, std::size_t n);

// Copies bytes [pos, pos+n) of `source`, which hold `data`, onto `to` at its
// offset: in the kernel when it can (cheaper than writing from memory
// again), else by writing `data`.
Status copy_block(const Calls& c, int source, off_t pos, off_t n, int to, const void* data);

// ---- Durable replacement ----
//
// A file is replaced where it really lives (a symbolic link is followed, so
// the link keeps pointing at the file it always named) by a new file made
// beside it: written whole, fsynced, and renamed over it; then the directory
// is fsynced. Until the rename the old file is untouched, so a crash at any
// instant leaves it all old or all new.
//
// The new file belongs to this process alone: it is created unnamed
// (O_TMPFILE) and linked in under a name of this process's own only at the
// end; where the file system cannot make unnamed files, it is created under
// such a name with O_EXCL. Nothing is ever done to a file by a name that
// another process may have chosen. It gets the owner, group, permission bits
// and ACL of a model file (the file replaced itself, or the register for the
// list export).

struct Replacement {
  int fd = -1;
  std::string target;  // the real path replaced
  std::string dir;     // its directory
  std::string name;    // the new file's own name, once it has one
};

// Creates the new file for replacing `target`, with the owner, group, mode
// and ACL of `model` (when `model` cannot be read, 0666 less the umask).
// On failure nothing is left behind.
Status begin_replacement(const Calls& c, const char* target, const char* model, Replacement* r);

// Finishes a replacement whose new content is all in r->fd: fsync, name,
// rename over the target, fsync of the directory. On a failure before the
// rename took effect the new file is removed, the target is untouched and
// the failure is returned. Once the rename has been made the change is
// done and the result is ok, even if the directory fsync then fails: that
// directory is then kept and synced again by sync_pending_dirs(), and
// *dir_error gets the fsync's errno (else 0) for the caller to report as a
// warning. It is no failure of the call (the change stands), so it is not
// in the Status: a caller that only asks whether the file was replaced
// needs nothing more.
Status finish_replacement(const Calls& c, Replacement* r, int* dir_error = nullptr);

// The whole replacement of `target` with the first `size` bytes of the open
// file `source` (from its first byte), copied in the kernel where it can
// be; owner, group, mode and ACL from `model`. *dir_error as for
// finish_replacement.
Status replace_with(const Calls& c, int source, off_t size, const char* target, const char* model,
                    int* dir_error = nullptr);

// Gives a replacement up: closes the new file and removes it if it has a
// name (errno is kept).
void abandon_replacement(const Calls& c, Replacement* r);

// Syncs again every directory whose fsync failed after a rename. Ok when
// none is left pending; else the errno of the last fsync that failed again
// (errno itself is kept as it was: this runs before other work).
Status sync_pending_dirs(const Calls& c);

// Forgets the directories still to be synced again, without syncing them
// (a process that leaves its working folder for another; the tests).
void forget_pending_dirs();

// The directory part of `path` ("." when it has none).
std::string dir_of(const std::string& path);

}  // namespace files
