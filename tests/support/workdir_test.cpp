/*
 * Resets shared state around each test so none leaks into the next.
 */
#include "support/workdir_test.h"

#include "platform/files.h"

void WorkdirTest::SetUp() { reset_globals(); }

void WorkdirTest::TearDown() {
  files::use_calls(nullptr);
  reset_globals();
}
