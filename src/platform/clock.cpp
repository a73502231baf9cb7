/*
 * Keeps one pointer to the clock functions in use, at first the system's, which use_calls swaps
 * and calls reads.
 */
#include "platform/clock.h"

namespace wallclock {

namespace {

const Calls kSystem = {
    [] { return std::time(nullptr); },
    [] {
      timespec t{};
      ::clock_gettime(CLOCK_MONOTONIC, &t);
      // Nanoseconds are cut, not rounded, to whole milliseconds.
      return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    },
};

const Calls* in_use = &kSystem;

}  // namespace

const Calls& system_calls() { return kSystem; }

const Calls& calls() { return *in_use; }

const Calls* use_calls(const Calls* c) {
  const Calls* before = in_use;
  in_use = c ? c : &kSystem;
  return before;
}

}  // namespace wallclock
