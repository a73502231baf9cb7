// The shop folder's operation lock ("trinco"): what keeps a copy of the
// folder from catching an operation half made.
//
// The terminal holds the folder itself for its whole run (workdir_lock.h),
// so a copy cannot wait on that. Instead every change to the register files
// holds the trinco from the moment its journal line is appended to the
// moment the register's commit is over (or taken back), and so does the
// start-up's settling of what a crash left. A copy holds it only for the
// instant it takes to open the files it copies: the register is only ever
// replaced by a rename, never written in place, and the journal only grows
// past the size seen then, so the descriptors opened under the trinco read
// one whole state (old or new) however long the copy then takes.
//
// The trinco is an flock on "data_config.dat", the one file every shop
// folder has and nothing but a restore replaces. It is opened by name each
// time and checked, once locked, to be still the file of that name (a
// restore or an editor may have put a new one there meanwhile). Every call
// goes through the file seam (files.h), except fstat on the descriptor it
// just opened.
#pragma once

class Trinco {
 public:
  enum class Modo { kExclusivo, kPartilhado };

  // Takes the trinco of the current folder, waiting while another process
  // holds it (at most one operation's time). A folder without a
  // configuration, or one that cannot be locked, goes on without it: the
  // trinco only guards copies, never an operation (preso() tells).
  explicit Trinco(Modo modo = Modo::kExclusivo);
  ~Trinco();
  Trinco(const Trinco&) = delete;
  Trinco& operator=(const Trinco&) = delete;

  // Whether the trinco is held.
  bool preso() const { return fd_ >= 0; }
  // The descriptor of the configuration it locks (read-only), or -1.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};
