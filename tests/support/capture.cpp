#include "support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

CapturedFd::CapturedFd(int fd) : fd_(fd) {
  char tmpl[] = "/tmp/tolvenar-captura-XXXXXX";
  file_ = mkstemp(tmpl);
  if (file_ < 0) throw std::runtime_error("mkstemp failed");
  unlink(tmpl);
  std::fflush(nullptr);
  saved_ = dup(fd_);
  dup2(file_, fd_);
}

CapturedFd::~CapturedFd() { take(); }

std::string CapturedFd::take() {
  if (saved_ < 0) return std::string();
  std::fflush(nullptr);
  dup2(saved_, fd_);
  close(saved_);
  saved_ = -1;
  std::string out;
  char buf[4096];
  ssize_t n;
  lseek(file_, 0, SEEK_SET);
  while ((n = read(file_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(file_);
  file_ = -1;
  return out;
}

namespace {

long read_syscw() {
  std::ifstream f("/proc/thread-self/io");
  std::string key;
  long value;
  while (f >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

}  // namespace

long write_calls() {
  // The first reading in a process costs a few writes of its own under the
  // sanitizers (their lazy set-up); one reading ahead keeps them out.
  static const long warm_up = read_syscw();
  (void)warm_up;
  return read_syscw();
}
