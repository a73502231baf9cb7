// The console the terminal was started from.
#pragma once

namespace consola {

// Console error stop: clears the console (an ANSI sequence, only when
// standard output is a terminal), writes `mensagem` and one more line end to
// standard output, waits for one character on standard input (end of input
// counts) and ends the process with exit status 1.
[[noreturn]] void parar(const char* mensagem);

}  // namespace consola
