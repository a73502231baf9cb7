// The wall clock, behind one seam: the journal stamps every operation with
// the local date and time, and a reversal waits a few seconds for its
// confirmation. Tests install a clock of their own and move it by hand, so
// that no test depends on how fast it runs.
#pragma once

#include <ctime>

namespace wallclock {

struct Calls {
  std::time_t (*now)();         // seconds since the epoch, as time(2)
  long long (*monotonic_ms)();  // a clock that never goes back, in ms
};

// The system's clocks.
const Calls& system_calls();

// The clocks in use (system_calls() unless others were installed).
const Calls& calls();

// Installs `c` (not copied, not owned); nullptr goes back to the system's.
// Returns the clocks that were in use.
const Calls* use_calls(const Calls* c);

}  // namespace wallclock
