// pty_capture: stands in for the receipt printer on a pseudo-terminal, for
// the end-to-end tests.
//
//   pty_capture --link PATH --out FILE [--timeout SECONDS]
//               [--status STATE] [--status-file FILE] [--questions FILE]
//
// Opens a pseudo-terminal pair (tools/lib/pty_pair.h), puts its slave in raw
// mode, links PATH (such as WORKDIR/COM1, the name the terminal opens as its
// printer port) to the slave, and appends every byte that arrives on the
// master to FILE, unchanged and as it arrives, so a test can watch the file
// grow. The link is made last: once it exists the capture runs.
//
// It answers the real-time status questions DLE EOT 1, 2 and 4 (10 04 n) as
// a printer does, one byte each, at once, and keeps them out of FILE (a
// printer does not print them): STATE is ready (12 12 12, the default),
// paper-out (1A 32 7E), cover-open (1A 16 12), near-end (12 12 1E), error
// (1A 52 12), or silent: a printer without the command, which answers
// nothing and whose FILE holds the questions as they came. With
// --status-file, the first word of that file, read at every question,
// gives the state instead (a test changes it while the capture runs; a
// missing or empty file keeps STATE). --questions appends the n of every
// question to its file, one byte each.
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
  std::fprintf(stderr,
               "usage: pty_capture --link PATH --out FILE [--timeout SECONDS] [--status STATE]\n"
               "                   [--status-file FILE] [--questions FILE]\n"
               "STATE: ready, paper-out, cover-open, near-end, error or silent\n");
  return 2;
}

// The answers to DLE EOT 1, 2 and 4 of a printer in the named state; false
// for a name that is none (or silent, which answers nothing: *silent set).
bool status_bytes(const std::string& name, unsigned char out[3], bool* silent) {
  static const struct {
    const char* name;
    unsigned char b[3];
  } kStates[] = {{"ready", {0x12, 0x12, 0x12}},
                 {"paper-out", {0x1A, 0x32, 0x7E}},
                 {"cover-open", {0x1A, 0x16, 0x12}},
                 {"near-end", {0x12, 0x12, 0x1E}},
                 {"error", {0x1A, 0x52, 0x12}}};
  *silent = name == "silent";
  if (*silent) return true;
  for (const auto& s : kStates) {
    if (name == s.name) {
      out[0] = s.b[0];
      out[1] = s.b[1];
      out[2] = s.b[2];
      return true;
    }
  }
  return false;
}

// The printer at the master's end: sorts what arrives into printed bytes
// and status questions, and answers those.
struct Printer {
  std::string state = "ready";  // --status
  std::string state_file;       // --status-file; "" none
  int questions = -1;           // --questions; -1 none
  std::string held;             // a question's first bytes, waiting for the rest

  // The state now: the state file's first word, else --status.
  std::string current() const {
    if (state_file.empty()) return state;
    FILE* f = std::fopen(state_file.c_str(), "r");
    if (f == nullptr) return state;
    char word[64] = {};
    const int n = std::fscanf(f, "%63s", word);
    std::fclose(f);
    return n == 1 ? std::string(word) : state;
  }

  // Sorts `bytes` (after what was held): the printed ones into *printed,
  // the answers into *answers. A question cut at the end is held for the
  // next call. False when a state is no state's name.
  bool take(const char* bytes, std::size_t n, std::string* printed, std::string* answers) {
    std::string in = held + std::string(bytes, n);
    held.clear();
    std::size_t k = 0;
    while (k < in.size()) {
      if (in[k] != '\x10') {
        *printed += in[k++];
        continue;
      }
      if (k + 3 > in.size()) {
        // Hold it only while it can still be a question.
        if (k + 1 == in.size() || in[k + 1] == '\x04') {
          held = in.substr(k);
          break;
        }
        *printed += in[k++];
        continue;
      }
      const char q = in[k + 2];
      if (in[k + 1] != '\x04' || (q != 1 && q != 2 && q != 4)) {
        *printed += in[k++];
        continue;
      }
      unsigned char b[3];
      bool silent = false;
      if (!status_bytes(current(), b, &silent)) return false;
      if (questions >= 0 && !ptypair::write_all(questions, &q, 1)) return false;
      if (silent) {
        *printed += in.substr(k, 3);
      } else {
        *answers += static_cast<char>(b[q == 1 ? 0 : q == 2 ? 1 : 2]);
      }
      k += 3;
    }
    return true;
  }
};

int fail(const char* what) {
  std::fprintf(stderr, "pty_capture: %s: %s\n", what, std::strerror(errno));
  return 1;
}

// Appends `bytes` to the output file.
bool keep(int out, const char* bytes, std::size_t n) { return ptypair::write_all(out, bytes, n); }

}  // namespace

int main(int argc, char** argv) {
  std::string link, out_path, questions_path;
  Printer printer;
  double timeout_s = 300;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--link") {
      link = argv[++i];
    } else if (a == "--out") {
      out_path = argv[++i];
    } else if (a == "--status") {
      printer.state = argv[++i];
      unsigned char b[3];
      bool silent;
      if (!status_bytes(printer.state, b, &silent)) return usage();
    } else if (a == "--status-file") {
      printer.state_file = argv[++i];
    } else if (a == "--questions") {
      questions_path = argv[++i];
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
  if (!questions_path.empty()) {
    printer.questions = open(questions_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (printer.questions < 0) return fail(questions_path.c_str());
  }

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
      std::string printed, answers;
      if (!printer.take(buf, static_cast<std::size_t>(n), &printed, &answers)) {
        std::fprintf(stderr, "pty_capture: no such printer state, or the questions file failed\n");
        status = 1;
        break;
      }
      if (!answers.empty() && !ptypair::write_all(master, answers.data(), answers.size())) {
        return fail("write to the pty master");
      }
      if (!keep(out, printed.data(), printed.size())) return fail(out_path.c_str());
    } else if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      errno = EIO;
      return fail("pty master");
    }
  }

  // Whatever the terminal wrote before the stop is before the marker. No
  // one waits for an answer any more: questions are sorted out, a cut one
  // kept as it came.
  std::string rest;
  const ptypair::Drain d = ptypair::drain_to_marker(master, slave, kDrainWaitMs, &rest);
  std::string printed, answers;
  printer.take(rest.data(), rest.size(), &printed, &answers);
  printed += printer.held;
  if (!keep(out, printed.data(), printed.size())) return fail(out_path.c_str());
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
  if (printer.questions >= 0) close(printer.questions);
  close(slave);
  close(master);
  close(sig);
  return status;
}
