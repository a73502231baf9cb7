#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace consola {

void parar(const char* mensagem) {
  // Clearing by escape sequence, not by running a shell command.
  if (isatty(STDOUT_FILENO)) std::fputs("\x1b[H\x1b[2J\x1b[3J", stdout);
  std::fputs(mensagem, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  (void)std::getchar();
  std::exit(1);
}

}  // namespace consola
