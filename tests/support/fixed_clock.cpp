/*
 * Swaps a test-driven clock into wallclock and sets TZ to UTC, with one global pointer leading to
 * the live object, until destruction undoes both.
 */
#include "support/fixed_clock.h"

#include <cstdio>
#include <cstdlib>

namespace {

FixedClock* g_active = nullptr;

}  // namespace

FixedClock::FixedClock(std::time_t start) : now_(start) {
  if (g_active != nullptr) {
    std::fprintf(stderr, "FixedClock: one at a time\n");
    std::abort();
  }
  g_active = this;
  if (const char* tz = std::getenv("TZ")) {
    had_tz_ = true;
    old_tz_ = tz;
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Captures nothing, so it finds the clock through g_active.
  table_.now = [] { return g_active->now_; };
  table_.monotonic_ms = [] { return g_active->monotonic_ms_; };
  previous_ = wallclock::use_calls(&table_);
}

FixedClock::~FixedClock() {
  wallclock::use_calls(previous_);
  if (had_tz_) {
    ::setenv("TZ", old_tz_.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  g_active = nullptr;
}
