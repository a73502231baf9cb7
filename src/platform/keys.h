// The key queue seam: every key typed into a window, in order, however fast.
//
// HighGUI's wait_key hands over only the last key pressed between two polls,
// so a card reader typing a character every millisecond loses some of them.
// A key source sees every key press on its own: the terminal plugs in one on
// its own X connection (keys_x11.cpp), the tests plug in the scripted
// toolkit, and without a source (no X display, as under Qt's offscreen
// platform) watch() is false and the caller reads tk::wait_key as before.
//
// The source only queues: the caller still pumps the window with
// tk::wait_key so that the screen keeps drawing. Not thread-safe: the
// terminal has one thread.
#pragma once

namespace keys {

// What a key source must provide.
class Source {
 public:
  virtual ~Source() = default;
  // Forgets whatever was queued, then queues every character typed from now
  // on into the open window titled `title` (this program's). False when it
  // cannot (no display, no such window): nothing is queued then.
  virtual bool watch(const char* title) = 0;
  // The next queued character (0..255), waiting up to timeout_ms (0: not at
  // all) for one to be typed; -1 when none came. Keys that type nothing
  // (Shift alone, Control, the arrows) are never queued; a key typed with
  // Shift is queued as the character it types ("_" for Shift and minus).
  virtual int next(int timeout_ms) = 0;
  // Stops watching and forgets whatever was queued.
  virtual void stop() = 0;
};

// Installs the source used by the calls below (not owned); nullptr: none.
void use(Source* source);
Source* current();

// The calls of the source in use; without one, watch() is false, next() is
// -1 and stop() does nothing.
bool watch(const char* title);
int next(int timeout_ms);
void stop();

}  // namespace keys
