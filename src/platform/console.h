// The console the terminal was started from.
#pragma once

namespace console {

// Console error stop: clears the console (an ANSI sequence, only when
// standard output is a terminal), writes `message` and one more line end to
// standard output, waits for one character on standard input (end of input
// counts) and ends the process with exit status 1.
//
// With a stop screen installed (set_stop_screen) the message is also shown
// there, and an answer on that screen ends the wait as a character on
// standard input does.
[[noreturn]] void stop(const char* message);

// A screen where a stop is shown while the console may be hidden behind it
// (a full-screen window). The console layer knows nothing of windows: the
// layer that owns the screen provides both functions.
struct StopScreen {
  // Draws and shows `message` (the console text, with its tabs and line
  // ends). Called once per stop, after the console got the message.
  void (*show)(const char* message);
  // Lets the screen handle its events for a short moment (tens of
  // milliseconds at most); returns true once the user answered there.
  bool (*answered)();
};

// Installs the stop screen used by every later stop; nullptr removes it
// (console only, as before any window exists). `screen` is not copied: it
// must outlive its use.
void set_stop_screen(const StopScreen* screen);

}  // namespace console
