// Test support: the fixture of a test that works on the terminal's files in
// a fresh temporary working directory of its own.
#pragma once

#include <gtest/gtest.h>

#include "support/fixture.h"

// The working directory a fresh temporary one without pictures (TempWorkdir)
// for the whole test; the shared globals put back before and after the
// test, and the file calls back to the real ones after it.
class WorkdirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TempWorkdir wd_{false};
};
