// One process per working directory.
#pragma once

namespace workdir_lock {

enum class Result {
  kHeld,         // this process now holds the working directory
  kBusy,         // another process holds it
  kUnavailable,  // the directory cannot be opened or locked here
};

// Takes an exclusive lock on the current working directory itself, without
// waiting: the directory is opened read-only (close-on-exec) and flock'ed,
// and the descriptor stays open, holding the lock, for the rest of the
// process's life (the kernel drops it when the process ends, however it
// ends). Nothing is created or changed in the directory. Call it once.
//
// The lock belongs to the open directory, not to the process: a child
// forked afterwards shares it, but any other open of the directory (in
// this process or another) is refused with kBusy while it is held.
Result acquire();

}  // namespace workdir_lock
