// Test support: what the code under test writes to the process's standard
// streams, and how many write calls it makes.
#pragma once

#include <string>

// Redirects a standard descriptor (STDOUT_FILENO, STDERR_FILENO) into a
// temporary file until take() or destruction; stdio buffers are flushed at
// both ends, so printf and fputs output is caught in order.
class CapturedFd {
 public:
  explicit CapturedFd(int fd);
  ~CapturedFd();
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;

  // Restores the descriptor and returns everything written meanwhile.
  std::string take();

 private:
  int fd_;
  int saved_ = -1;
  int file_ = -1;
};

// The number of write-type system calls this thread has made so far
// (syscw of /proc/thread-self/io), or -1 where the kernel does not count
// them. The difference around a call is the number of writes it made.
long write_calls();
