// Test support: a temporary working directory in memory (tmpfs), for tests
// whose files stand in for a printer, or whose processes are killed at
// every file call, where what a disk would keep is not what they test.
//
// On tmpfs an fsync costs nothing and a file opened with O_SYNC writes at
// memory speed, while a killed process still leaves exactly what it wrote
// (the page cache is the file), so a crash test proves the same there as on
// a disk, in a fraction of the time.
#pragma once

#include <string>

// Creates a fresh directory under /dev/shm (under /tmp where /dev/shm is not
// a writable directory), makes it the working directory and, with `with_img`,
// links img/ to the project's pictures. The destructor goes back to the
// previous working directory and removes the directory with everything in
// it. Nested instances must be destroyed in reverse order of creation.
class ShmWorkdir {
 public:
  explicit ShmWorkdir(bool with_img = true);
  ~ShmWorkdir();
  ShmWorkdir(const ShmWorkdir&) = delete;
  ShmWorkdir& operator=(const ShmWorkdir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_cwd_;
};
