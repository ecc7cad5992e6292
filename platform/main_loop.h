#pragma once
// A main-thread loop of tasks and repeating timers, for backends whose desktop gives them none of
// their own (the simulated desktop, and the Linux desktop until its tray exists). Everything posted
// runs on the thread that called run(), one task at a time.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <type_traits>

namespace qc {

class MainLoop {
 public:
  // Runs tasks and timers until quit(); tasks still waiting then are dropped.
  void run();
  // Safe from any thread; run() returns once the task it is running ends.
  void quit();
  // Safe from any thread.
  void post(std::function<void()> task);
  // Calls `tick` every `seconds`, first `seconds` from now, for the life of the loop.
  void every(double seconds, std::function<void()> tick);

  // Runs job on the loop and waits for its value; throws std::future_error (broken promise) when
  // the loop ended before it ran.
  template <class Job>
  auto call(Job&& job) -> std::invoke_result_t<Job&> {
    using Result = std::invoke_result_t<Job&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Job>(job));
    auto done = task->get_future();
    post([task] { (*task)(); });
    return done.get();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    Clock::duration period;
    std::function<void()> tick;
  };
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::multimap<Clock::time_point, Timer> timers_;
  bool quitting_ = false;
};

}  // namespace qc
