// Test support: a file seam that knows what a power loss would keep, in the
// manner of LevelDB's fault-injection test env. It forwards every call to a
// base table of file calls (platform/files.h) and remembers, beside the real files, what is durable:
//
//  - for every file opened through it, the content as of its last fsync;
//    for a file that existed before it was first opened, its content then;
//    a file created through it and never fsynced has no durable content;
//  - for every directory in which it opened, created, linked, renamed or
//    removed a file, the directory's entries as of its last fsync (as of
//    the first touch while it was never fsynced): every change of names
//    made after that is not durable.
//
// power_cut() then puts the real files back into the state a power loss at
// that instant leaves when nothing that was not synced reached the disk
// (POSIX fsync, nothing more): every directory back to its durable entries
// (a rename put back, a link or a created file removed, a removed file
// restored), and every file named there back to its durable content. A
// name made durable by a directory fsync whose file was never fsynced is
// left an empty file. Every directory is rolled back on its own: a rename
// between two directories is durable in each only once that one was synced.
//
// What it does not model: the other states a power loss may leave, where
// some of what was not synced did reach the disk (a rename committed by the
// journal before the data it names, partly written blocks); what a file
// system may give for free (an ext4 fsync of a new file also commits its
// name); permission and owner changes (a restored file gets the mode of its
// durable listing); files changed behind its back while it runs (every open
// of a file it must guard has to go through it). sync_file_range
// (write_ahead) is a hint only and makes nothing durable.
//
// Its bookkeeping reads whole files (at their first open and at each fsync):
// it is meant for test files of a few megabytes at most.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"

class PowerLossFiles {
 public:
  // `forward_syncs` false: fsync and fsync_dir succeed without asking the
  // base to wait for the disk; the model alone decides what a power cut
  // keeps, so a test with hundreds of cuts need not pay for real fsyncs.
  explicit PowerLossFiles(const files::Calls& base = files::posix_calls(), bool forward_syncs = true);
  ~PowerLossFiles();
  PowerLossFiles(const PowerLossFiles&) = delete;
  PowerLossFiles& operator=(const PowerLossFiles&) = delete;

  // The modelling table, to install (or to wrap in a FaultyFiles).
  const files::Calls& table() const { return table_; }

  // Makes the real files what a power loss now could leave (see above).
  // After it the model starts afresh, with what is on disk now as durable,
  // and the descriptors opened through it before must not be used again
  // (their files may be gone). False, with errno set, when a file could not
  // be put back.
  bool power_cut();

  // The n-th fsync of a file, or of a directory (fsync_dir), from 1 and
  // counted from now on, succeeds without making anything durable, as on a
  // disk whose write cache acknowledges what it has not stored: with it a
  // test shows that its checks catch a commit that misses that call.
  // 0: none.
  void lose_file_sync(long n) {
    lose_file_sync_ = n;
    file_syncs_ = 0;
  }
  void lose_dir_sync(long n) {
    lose_dir_sync_ = n;
    dir_syncs_ = 0;
  }

 private:
  // An inode, as the file system names it while it lives.
  struct Key {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator<(const Key& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
  };
  // One file's life: from its creation (or first sight) to its removal. A
  // directory's durable listing holds it even after the inode is gone, so
  // that its content can be brought back under the name.
  struct File {
    bool known = false;                  // false: never touched, its content on disk is durable
    std::optional<std::string> durable;  // when known: content as of the last fsync (none: never)
  };
  struct Entry {
    std::shared_ptr<File> file;
    mode_t mode = 0;
  };
  struct Directory {
    std::string path;                      // real path
    std::map<std::string, Entry> durable;  // regular files by name, as of the last fsync
  };

  // Starts watching the directory of `dir_path` (a snapshot of its regular
  // files as durable) unless it is watched already. False when it cannot
  // be listed.
  bool watch(const std::string& dir_path);
  // Lists the regular files of the directory at `path` as entries, each
  // the live File of its inode (one made, unknown, for an inode not seen).
  bool list(const std::string& path, std::map<std::string, Entry>* out);
  // The live File of the regular file at `path` (not following a last
  // symbolic link), made known with its current content; nullptr when
  // there is no regular file there.
  std::shared_ptr<File> track_path(const std::string& path, Key* key = nullptr);
  // True when the inode `k`, with `links` names, has no name and no
  // descriptor left once one of its names goes (an unlink, a rename over
  // it): its File then lives on only in the durable listings.
  bool last_name(const Key& k, nlink_t links) const;

  // The calls that change what a power loss keeps.
  int open(const char* path, int flags, mode_t mode);
  int fsync(int fd);
  int rename(const char* from, const char* to);
  int close(int fd);
  int unlink(const char* path);
  int fsync_dir(const char* dir);
  int link_unnamed(int fd, const char* path);

  files::Calls base_;
  files::Calls table_;
  bool forward_syncs_;
  long lose_file_sync_ = 0, file_syncs_ = 0;
  long lose_dir_sync_ = 0, dir_syncs_ = 0;
  std::map<Key, std::shared_ptr<File>> live_;  // the inodes seen, while they live
  std::map<int, Key> fds_;                     // descriptors opened through the model
  std::map<Key, Directory> dirs_;              // watched directories, by their inode
};
