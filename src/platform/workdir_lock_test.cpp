#include "platform/workdir_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/fixture.h"

namespace {

using workdir_lock::Result;

struct Case {
  const char* name;
  const char* second_dir;  // where the second process asks, relative to the first's folder
  Result expected;         // what it gets while the first holds the lock
};

class WorkdirLockTest : public ::testing::TestWithParam<Case> {
 protected:
  TempWorkdir dir_{false};
};

// A first process takes the lock of its folder; a second one, started while
// the first runs, asks for the lock of `second_dir`. The exit status of the
// first tells what the second got (its Result), or 100 when the first did
// not get the lock itself.
TEST_P(WorkdirLockTest, SecondProcessWhileTheFirstHoldsIt) {
  const Case& c = GetParam();
  ASSERT_EQ(::mkdir("outra", 0755), 0);
  const ChildEnd first = run_child([&c] {
    if (workdir_lock::acquire() != Result::kHeld) _exit(100);
    const ChildEnd second = run_child([&c] {
      if (::chdir(c.second_dir) != 0) _exit(101);
      _exit(static_cast<int>(workdir_lock::acquire()));
    });
    _exit(second.exited ? second.status : 102);
  });
  ASSERT_TRUE(first.exited);
  EXPECT_EQ(first.status, static_cast<int>(c.expected));

  // Nothing was created in the folder, and the lock went with its holder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()),
            1);
  const ChildEnd later = run_child([] { _exit(static_cast<int>(workdir_lock::acquire())); });
  EXPECT_EQ(later.status, static_cast<int>(Result::kHeld));
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkdirLockTest,
                         ::testing::Values(Case{"same_folder", ".", Result::kBusy},
                                           Case{"other_folder", "outra", Result::kHeld}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
