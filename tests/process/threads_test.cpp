// The checks behind the thread rules: state owned by `work`, calls that must stay off it, and the
// desktop chosen once by main before anything uses it.

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "process/globals.h"
#include "process/work_state.h"

namespace qc {

TEST(ThreadsDeathTest, WorkStateIsReachedOnlyOnWork) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static WorkState<int> counted("the counted things");
  EXPECT_DEATH(*counted += 1, "the counted things used outside the work queue");
  EXPECT_EQ(work.sync([] { return *counted += 1; }), 1);
  EXPECT_DEATH(work.sync([] { requireOffWork("the waiting call"); }), "the waiting call called on the work queue");
  requireOffWork("the waiting call");
}

TEST(ThreadsDeathTest, TheDesktopIsChosenOnceBeforeAnyUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  usePlatform(nullptr);
  EXPECT_DEATH(platform(), "the desktop was used before main chose it");
  EXPECT_DEATH(machine(), "the desktop was used before main chose it");
  usePlatform(std::make_unique<Platform>());
  EXPECT_DEATH(choosePlatform(), "the desktop was chosen twice");
  platform();
  usePlatform(nullptr);
}

}  // namespace qc
