// The serial line to the receipt printer, over POSIX termios.
//
// A port is named as the configuration names it (at most four characters,
// such as "COM1"). A file of that name in the working directory wins: a
// symbolic link to the real device (COM1 -> /dev/ttyUSB0), to a
// pseudo-terminal, or a plain file that then collects the bytes. Otherwise
// COMn names /dev/ttyS(n-1).
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace serial {

using Handle = int;  // a file descriptor
constexpr Handle kInvalid = -1;

// Line settings as read back from the driver.
struct Settings {
  struct termios tio {};
  bool valid = false;  // false when the handle is no terminal (a plain file)
};

// The path that open_port opens for `name`.
std::string resolve_path(const char* name);

// Opens the port for synchronous reading and writing, exclusively: a second
// open by anyone (root included) fails while a handle is held. Never becomes
// the controlling terminal. Returns kInvalid on failure.
Handle open_port(const char* name);

// Reads the current line settings. Returns false (and settings->valid false)
// when the handle is not a terminal.
bool get_settings(Handle h, Settings* settings);

// Sets 8 data bits, no parity, one stop bit and `speed` (9600, 19200 or
// 115200), raw output (every byte reaches the line unchanged); leaves flow
// control as it was. Returns false for any other speed, changing nothing.
bool set_8n1(Settings* settings, int speed);

// Applies settings read by get_settings. Returns false on failure.
bool set_settings(Handle h, const Settings& settings);

// Writes all `len` bytes, looping over partial writes and EINTR. Returns the
// number of bytes written, or -1 on error (nothing at all for kInvalid).
long write_all(Handle h, const void* data, std::size_t len);

// Closes the handle; kInvalid is ignored.
void close_port(Handle h);

}  // namespace serial
