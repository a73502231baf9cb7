// pty_capture: stands in for the receipt printer on a pseudo-terminal, for
// the end-to-end tests.
//
//   pty_capture --link PATH --out FILE [--timeout SECONDS]
//
// Opens a pseudo-terminal pair (tools/lib/pty_pair.h), puts its slave in raw
// mode, links PATH (such as WORKDIR/COM1, the name the terminal opens as its
// printer port) to the slave, and appends every byte that arrives on the
// master to FILE, unchanged and as it arrives, so a test can watch the file
// grow. The link is made last: once it exists the capture runs.
//
// SIGTERM or SIGINT stops it: it then collects what is still on its way (a
// marker through its own slave, read back on the master), removes the link
// if it still points to its slave, and exits 0. After SECONDS (default 300;
// 0: never) it stops the same way but exits 1, as it does on any error.
// Its own slave descriptor stays open the whole time, so the terminal
// closing and reopening its port never hangs up the line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pty_pair.h"

namespace {

// Upper bound on waiting for the stop's marker; only reached when it was lost.
constexpr int kDrainWaitMs = 5000;

int usage() {
  std::fprintf(stderr, "usage: pty_capture --link PATH --out FILE [--timeout SECONDS]\n");
  return 2;
}

int fail(const char* what) {
  std::fprintf(stderr, "pty_capture: %s: %s\n", what, std::strerror(errno));
  return 1;
}

// Appends `bytes` to the output file.
bool keep(int out, const char* bytes, std::size_t n) { return ptypair::write_all(out, bytes, n); }

}  // namespace

int main(int argc, char** argv) {
  std::string link, out_path;
  double timeout_s = 300;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--link") {
      link = argv[++i];
    } else if (a == "--out") {
      out_path = argv[++i];
    } else if (a == "--timeout") {
      char* end = nullptr;
      timeout_s = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || timeout_s < 0) return usage();
    } else {
      return usage();
    }
  }
  if (link.empty() || out_path.empty()) return usage();

  // The stop signals arrive as readable data beside the master, so the loop
  // never misses one between two waits.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) return fail("sigprocmask");
  const int sig = signalfd(-1, &stops, SFD_CLOEXEC);
  if (sig < 0) return fail("signalfd");

  int master = -1, slave = -1;
  std::string slave_path;
  if (!ptypair::open_pair(/*raw=*/true, &master, &slave, &slave_path)) return fail("openpty");
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) return fail(out_path.c_str());

  struct stat st;
  if (lstat(link.c_str(), &st) == 0 && unlink(link.c_str()) != 0) return fail(link.c_str());
  if (symlink(slave_path.c_str(), link.c_str()) != 0) return fail(link.c_str());
  std::fprintf(stderr, "pty_capture: %s -> %s\n", link.c_str(), slave_path.c_str());

  using Clock = std::chrono::steady_clock;
  const bool forever = timeout_s == 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
  int status = 0;
  char buf[65536];
  for (;;) {
    int wait_ms = -1;
    if (!forever) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        std::fprintf(stderr, "pty_capture: timeout\n");
        status = 1;
        break;
      }
      wait_ms = left > 60000 ? 60000 : static_cast<int>(left);
    }
    struct pollfd p[2] = {{master, POLLIN, 0}, {sig, POLLIN, 0}};
    const int r = poll(p, 2, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail("poll");
    if (p[1].revents & POLLIN) break;
    if (p[0].revents & POLLIN) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("read from the pty master");
      if (!keep(out, buf, static_cast<std::size_t>(n))) return fail(out_path.c_str());
    } else if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      errno = EIO;
      return fail("pty master");
    }
  }

  // Whatever the terminal wrote before the stop is before the marker.
  std::string rest;
  const ptypair::Drain d = ptypair::drain_to_marker(master, slave, kDrainWaitMs, &rest);
  if (!keep(out, rest.data(), rest.size())) return fail(out_path.c_str());
  if (d != ptypair::Drain::kDone && d != ptypair::Drain::kBytesAfterMarker) {
    std::fprintf(stderr, "pty_capture: the last bytes could not be collected (%d)\n", static_cast<int>(d));
    status = 1;
  }

  char target[4096];
  const ssize_t t = readlink(link.c_str(), target, sizeof target - 1);
  if (t >= 0) {
    target[t] = '\0';
    if (slave_path == target) unlink(link.c_str());
  }
  if (close(out) != 0) return fail(out_path.c_str());
  close(slave);
  close(master);
  close(sig);
  return status;
}
