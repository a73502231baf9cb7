// Test support: a pseudo-terminal standing in for the printer's serial port.
//
// The pair is opened with openpty(); a symbolic link of the given name (by
// default "COM1") is made in the working directory, so the port-name rule
// of serial::open_port finds the slave. The helper keeps its own slave
// descriptor open for the whole test: the master then never sees a hang-up
// between a close and a reopen of the port, and the line settings can be
// read back on it.
//
// By default the printer at the master's end answers nothing, and drain()
// returns every byte sent to it. answer_status() makes it a printer that
// answers its real-time status, as the ones in shops do.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>

#include "platform/serial_calls.h"

// What a printer answers to DLE EOT 1 (printer), 2 (offline cause) and 4
// (roll paper sensor).
struct PrinterStatus {
  unsigned char printer, offline, paper;
};
constexpr PrinterStatus kStatusReady{0x12, 0x12, 0x12};
constexpr PrinterStatus kStatusPaperOut{0x1A, 0x32, 0x7E};  // an empty roll reads as near end too
constexpr PrinterStatus kStatusCoverOpen{0x1A, 0x16, 0x12};
constexpr PrinterStatus kStatusNearEnd{0x12, 0x12, 0x1E};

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

  // From now on the printer answers each DLE EOT n (n 1, 2 or 4) it is
  // sent with the byte of `s` for n, as a real one does, and keeps the
  // question out of what drain() returns (a printer does not print it);
  // questions() lists the n of each, in order. Called again, it answers
  // with the new bytes. The answers come while the terminal waits for
  // them, and not by timing: the first call installs a serial table over
  // the one in use (until the port's destructor puts it back) in which the
  // printer takes its turn whenever the terminal polls its port for input.
  // In that turn it reads the line up to a marker, as drain() does,
  // answers the questions and returns once the answers are readable at the
  // terminal's end. A FaultyLine made afterwards must wrap calls() to keep
  // the turns.
  void answer_status(const PrinterStatus& s);
  // The printer answers nothing again (a printer without the command);
  // its questions still stay out of drain() and are listed.
  void stop_answering() { answering_ = false; }
  // The n of each question answered or taken so far, in order.
  const std::string& questions() const { return questions_; }
  // The serial table with the printer's turns; answer_status first.
  const serial::Calls& calls() const;

  const std::string& slave_path() const { return slave_path_; }
  const std::string& link_name() const { return link_; }

 private:
  friend struct PtyTurn;
  void send_flow(char c);
  // Reads the line up to a marker and sorts what came: questions out (and
  // answered while answering_), the rest into printed_. A question cut at
  // the end waits in pending_ for its last bytes, unless `all`.
  void take_turn(bool all);
  bool is_our_line(int fd) const;

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string link_;
  dev_t slave_rdev_ = 0;

  bool installed_ = false;
  bool answering_ = false;
  PrinterStatus status_{};
  std::string pending_;    // read off the line, not sorted yet
  std::string printed_;    // sorted: what drain() returns next
  std::string questions_;  // the n of every question taken
  serial::Calls base_{};
  serial::Calls table_{};
  const serial::Calls* previous_ = nullptr;
};
