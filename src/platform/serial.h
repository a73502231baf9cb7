// The serial line to the receipt printer, over POSIX termios.
//
// A port is named as the configuration names it (at most four characters,
// such as "COM1"). A file of that name in the working directory wins: a
// symbolic link to the real device (COM1 -> /dev/ttyUSB0), to a
// pseudo-terminal, or a plain file that then collects the bytes. Otherwise
// COMn names /dev/ttyS(n-1).
//
// No call waits without limit: the descriptor is non-blocking, and a line
// that accepts no byte for kStallLimitMs (a printer that sent XOFF, or holds
// CTS low, and never lets go) makes a write or a close give up. Flow control
// itself is left as found: it is how a printer says "busy". Every system
// call goes through serial::calls() (platform/serial_calls.h).
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

#include "platform/status.h"

namespace serial {

using Handle = int;  // a file descriptor
constexpr Handle kInvalid = -1;

// How long a write or a close waits for the line to accept a byte (or to
// drain a byte of its queue) before giving up. A slow printer that keeps
// taking bytes is never cut: a 1,000-line list at 9600 bit/s takes 40 s.
constexpr int kStallLimitMs = 2000;
// While waiting, the caller's hook runs at most this often.
constexpr int kHookPeriodMs = 50;
// While a close waits for the output queue to drain, it looks this often.
constexpr int kDrainCheckMs = 10;

// Called now and then while a write or a close waits on the line (the
// screens keep their window answering); nullptr for none.
using Hook = void (*)();

// Line settings as read back from the driver.
struct Settings {
  struct termios tio {};
  bool valid = false;  // false when the handle is no terminal (a plain file)
};

// The path that open_port opens for `name`.
std::string resolve_path(const char* name);

// Opens the port for non-blocking reading and writing, exclusively: a second
// open by anyone (root included) fails while a handle is held. Never becomes
// the controlling terminal. Only a character device or a regular file is a
// port; anything else (a FIFO, a directory, a socket) fails like a missing
// one. A regular file collects the bytes of every open after what it holds.
// Returns kInvalid on failure.
Handle open_port(const char* name);

// Reads the current line settings. A failure (and settings->valid false)
// when the handle is not a terminal (ENOTTY, as tcgetattr says) or is
// kInvalid (EBADF).
Status get_settings(Handle h, Settings* settings);

// Sets 8 data bits, no parity, one stop bit and `speed` (9600, 19200 or
// 115200), raw output (every byte reaches the line unchanged); leaves flow
// control as it was. Returns false for any other speed, changing nothing.
bool set_8n1(Settings* settings, int speed);

// Applies settings read by get_settings. A failure for kInvalid (EBADF),
// for settings that get_settings could not read (ENOTTY), or with
// tcsetattr's errno.
Status set_settings(Handle h, const Settings& settings);

// Writes all `len` bytes, looping over partial writes and EINTR, and
// waiting for room while the line is busy (calling `waiting` at most every
// kHookPeriodMs). Returns the number of bytes written, or -1 with errno:
// ETIMEDOUT when the line accepted no byte for kStallLimitMs, else the
// write's error (EIO or ENXIO for a line that went away). Nothing at all
// goes to kInvalid (EBADF).
long write_all(Handle h, const void* data, std::size_t len, Hook waiting = nullptr);

// How a question to the device on the line went (see ask).
enum class Asked {
  kAnswered,     // every byte of the answer came
  kNoAnswer,     // the question left whole; fewer answer bytes came in time
  kHeld,         // the question could not leave in time (flow control holds the line); thrown away
  kNotTerminal,  // no question on a handle that is no terminal (a plain file), or kInvalid
  kFailed,       // a call failed (errno in `error`)
};

struct Answer {
  Asked how = Asked::kFailed;
  std::size_t got = 0;  // answer bytes kept in the caller's buffer
  int error = 0;        // errno of the failed call (kFailed)
};

// Asks the device on a terminal line a question and reads its answer, all
// within `limit_ms` from the call on (the clock of serial::calls()): throws
// away what the line brought in unasked (a late answer to an earlier
// question), writes the `n` bytes of `question`, then reads until `want`
// bytes that `keep` accepts (every byte when `keep` is nullptr) are in
// `answer`; other bytes are dropped. Nothing is written to a handle that is
// no terminal. A question that has not left the line when the time is up
// is thrown away, lest it go out late.
Answer ask(Handle h, const void* question, std::size_t n, unsigned char* answer, std::size_t want,
           int limit_ms, bool (*keep)(unsigned char) = nullptr);

// Throws away the bytes a tty still holds for the line (after a stall, so
// that they do not come out when the printer wakes up). Nothing for a file.
void discard_output(Handle h);

// Closes the handle; kInvalid is ignored. A tty's output queue is first
// given time to drain, as long as it keeps draining (see kStallLimitMs);
// a stalled queue is discarded so that the close itself never waits on the
// line. A regular file's bytes are made durable (fdatasync) before the
// close: that is once per printout, at the cut. A failure (errno set to
// its code too) when bytes were discarded (ETIMEDOUT) or could not be made
// durable (fdatasync's error).
Status close_port(Handle h, Hook waiting = nullptr);

}  // namespace serial
