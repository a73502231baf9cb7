/*
 * Forks the test process to run a function that may end it, with the three standard streams
 * redirected to files in a new temporary folder. Plain files, unlike pipes, never fill up and
 * block the child while the parent only waits. The parent polls until the child ends or its time
 * runs out, then reads both outputs and removes the folder.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
std::string read_text(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

ChildEnd run_child(const std::function<void()>& f, const std::string& stdin_text, int timeout_s) {
  char dir[] = "/tmp/tolvenar-proc-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  const std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out",
                    err = std::string(dir) + "/err";
  { std::ofstream(in, std::ios::binary) << stdin_text; }
  // Text still in the stdio buffers would be copied by fork and written a second time, into the
  // child's output file.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fi = open(in.c_str(), O_RDONLY);
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    // Drops input the parent had already buffered and any end-of-file mark, so that stdin reads
    // the new descriptor 0 from its start.
    std::freopen(nullptr, "r", stdin);
    // Nothing may escape the child: an exception (a script run out) would
    // carry on in a copy of the test runner, whose tear-downs would remove
    // the parent's working folder.
    try {
      f();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "exception in the child: %s\n", e.what());
      std::fflush(nullptr);
      _exit(99);
    } catch (...) {
      std::fflush(nullptr);
      _exit(99);
    }
    std::fflush(nullptr);
    _exit(0);
  }
  ChildEnd r;
  int st = 0;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  for (;;) {
    const pid_t w = waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > limite) {
      kill(pid, SIGKILL);
      // This blocking wait reaps the killed child and fills st, which then normally gives exited
      // false and status 9.
      waitpid(pid, &st, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.exited = WIFEXITED(st);
  r.status = r.exited ? WEXITSTATUS(st) : WTERMSIG(st);
  r.out = read_text(out);
  r.err = read_text(err);
  unlink(in.c_str());
  unlink(out.c_str());
  unlink(err.c_str());
  rmdir(dir);
  return r;
}
