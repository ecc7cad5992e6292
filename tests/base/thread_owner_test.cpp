#include "base/thread_owner.h"

#include <gtest/gtest.h>

#include <thread>

namespace qc {

TEST(ThreadOwnerDeathTest, TheFirstThreadToUseItOwnsItAndNoOtherMay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Owned by a thread that has since ended: still no one else's.
  ThreadOwner first("the first thread's object");
  std::thread([&] { first.check(); }).join();
  EXPECT_DEATH(first.check(), "the first thread's object used by a thread other than the one that first used it");
  ThreadOwner mine("my object");
  mine.check();
  mine.check();
  EXPECT_DEATH(std::thread([&] { mine.check(); }).join(), "my object used by a thread other than");
}

}  // namespace qc
