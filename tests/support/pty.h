// Test support: a pseudo-terminal standing in for the printer's serial port.
//
// The pair is opened with openpty(); a symbolic link of the given name (by
// default "COM1") is made in the working directory, so the port-name rule
// of serial::open_port finds the slave. The helper keeps its own slave
// descriptor open for the whole test: the master then never sees a hang-up
// between a close and a reopen of the port, and the line settings can be
// read back on it.
#pragma once

#include <termios.h>

#include <string>

class PtyPort {
 public:
  // Makes the link `link_name` -> the slave. A fresh pty is in cooked mode
  // (output processing on); `raw` puts the slave in raw mode first.
  explicit PtyPort(const std::string& link_name = "COM1", bool raw = false);
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  // All bytes written to the slave so far that were not read yet. Writes a
  // marker through the helper's own slave descriptor and reads the master
  // up to it, so nothing depends on timing; a bounded poll turns a lost
  // marker into a test failure instead of a hang.
  std::string drain();

  // The slave's current line settings (tcgetattr on the helper's slave).
  struct termios settings() const;
  // Applies `t` to the slave (to prepare flags before the port is opened).
  void apply(const struct termios& t);

  // The printer says "stop" (XOFF, 0x13), as one out of paper does, or "go
  // on" (XON, 0x11). Returns once the slave acted on it: a marker byte sent
  // after it is read back through the helper's slave, and the line
  // discipline takes its input in order. Needs the slave raw (no ICANON, no
  // ECHO, as set_com_pin leaves it) with IXON set. drain() must not be used
  // while the output is stopped.
  void send_xoff();
  void send_xon();

  // The printer goes away: the master side and the helper's slave close,
  // so writes on a held slave fail and new opens fail. drain() and
  // settings() must not be used afterwards.
  void hang_up();

  const std::string& slave_path() const { return slave_path_; }
  const std::string& link_name() const { return link_; }

 private:
  void send_flow(char c);

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string link_;
};
