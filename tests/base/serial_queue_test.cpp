/*
 * Drives SerialQueue from eight threads at once, with a deadline job and from inside its own jobs.
 * The jobs capture the test's locals by reference, so each test waits for its jobs before those
 * locals go away. A job's result or exception comes back through sync to the caller that gave it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/serial_queue.h"
#include "base/failure.h"

namespace qc {

TEST(SerialQueue, RunsJobsOneAtATimeInOrderAndCarriesExceptionsBack) {
  SerialQueue queue;
  std::vector<int> seen;
  std::atomic<int> inside{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&, i] {
      queue.sync([&] {
        // Two jobs running together could bring the counter to 2; the vector below has no other
        // guard.
        EXPECT_EQ(++inside, 1);
        seen.push_back(i);
        --inside;
      });
    });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(queue.sync([] { return 42; }), 42);
  try {
    queue.sync([]() -> int { fail("the window is gone"); });
    FAIL() << "no exception";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "the window is gone");
  }
}

TEST(SerialQueue, DeadlineJobsRunOnTheQueueAfterTheirTimeAndNeverDuringASyncJob) {
  SerialQueue queue;
  std::atomic<bool> ran{false};
  std::atomic<bool> onQueue{false};
  auto start = std::chrono::steady_clock::now();
  queue.after(0.05, [&] {
    // Stored before ran, because the wait below ends on ran and the result is read right after.
    onQueue = queue.onQueue();
    ran = true;
  });
  queue.sync([&] {
    // Sleeping 100 ms outlasts the 50 ms deadline, so the other job falls due meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ran);  // a due deadline job waits for the running job
  });
  while (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(onQueue);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  // A sync job from a job on the queue itself runs at once instead of waiting for itself.
  EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 7; }); }), 7);
}

}  // namespace qc
