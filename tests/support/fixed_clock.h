// Test support: a wall clock that only the test moves. While it lives it is
// the clock in use and the time zone is UTC, so that journal stamps are the
// same on every machine; the destructor puts back the clock and the zone.
// One at a time.
#pragma once

#include <ctime>
#include <string>

#include "platform/clock.h"

class FixedClock {
 public:
  // Starts at 2026-12-16 09:00:00 UTC.
  explicit FixedClock(std::time_t start = 1797411600);
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  void set(std::time_t t) { now_ = t; }
  // Moves both clocks on.
  void advance_seconds(long s) {
    now_ += s;
    monotonic_ms_ += 1000LL * s;
  }
  void advance_ms(long long ms) { monotonic_ms_ += ms; }
  std::time_t now() const { return now_; }

 private:
  wallclock::Calls table_;
  const wallclock::Calls* previous_ = nullptr;
  std::time_t now_;
  long long monotonic_ms_ = 5000000;
  std::string old_tz_;
  bool had_tz_ = false;
};
