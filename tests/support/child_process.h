// Test support: runs code that ends the process (exit, abort) in a child,
// with standard input from a given text, and reports how it ended and what
// it wrote.
#pragma once

#include <functional>
#include <string>

struct ChildEnd {
  bool exited = false;  // ended by exit (else by a signal)
  int status = -1;      // exit status, or the signal number
  std::string out;      // standard output
  std::string err;      // standard error
};

// Forks; the child gets `stdin_text` on standard input, runs f and exits 0
// if f returns. Waits for the child (killing it after `timeout_s`).
ChildEnd run_child(const std::function<void()>& f, const std::string& stdin_text = "", int timeout_s = 60);
