#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace console {
namespace {

const StopScreen* g_screen = nullptr;

// How long one look at standard input waits before the screen gets its turn.
constexpr int kEsperaEntradaMs = 20;

// Whether a read of standard input would not block: a character, end of
// input, or an error that a read reports at once.
bool entrada_pronta() {
  pollfd p{};
  p.fd = STDIN_FILENO;
  p.events = POLLIN;
  for (;;) {
    const int n = ::poll(&p, 1, kEsperaEntradaMs);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // let getchar find out what is wrong
  }
}

}  // namespace

void set_stop_screen(const StopScreen* screen) { g_screen = screen; }

void stop(const char* message) {
  // Clearing by escape sequence, not by running a shell command.
  if (isatty(STDOUT_FILENO)) std::fputs("\x1b[H\x1b[2J\x1b[3J", stdout);
  std::fputs(message, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  // Taken out first: a stop raised while the screen shows this one (it
  // cannot draw, say) ends on the console alone instead of recursing.
  const StopScreen* screen = g_screen;
  g_screen = nullptr;
  if (screen != nullptr) {
    screen->show(message);
    // Nothing else reads standard input, so its stdio buffer is empty and
    // poll tells the truth about it.
    while (!entrada_pronta()) {
      if (screen->answered()) std::exit(1);
    }
  }
  (void)std::getchar();
  std::exit(1);
}

}  // namespace console
