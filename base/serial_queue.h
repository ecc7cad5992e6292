#pragma once
// A serial queue with a thread of its own: jobs run one at a time, in the order they were given,
// and deadline jobs run once their time has come.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <deque>

namespace qc {

class SerialQueue {
 public:
  SerialQueue() = default;
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Runs job on the queue's thread and waits for it; what it throws is thrown here. Called from
  // the queue's own thread, the job runs at once (a serial queue cannot wait for itself).
  template <class Job>
  auto sync(Job&& job) -> std::invoke_result_t<Job&> {
    using Result = std::invoke_result_t<Job&>;
    if (onQueue()) return job();
    std::packaged_task<Result()> task(std::forward<Job>(job));
    auto done = task.get_future();
    enqueue([&task] { task(); });
    return done.get();
  }

  // Runs job on the queue after the jobs given before it, without waiting for it; an exception it
  // throws is dropped.
  void async(std::function<void()> job);

  // Runs job on the queue once `seconds` have passed; an exception it throws is dropped.
  void after(double seconds, std::function<void()> job);

  bool onQueue() const { return std::this_thread::get_id() == runner_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  void enqueue(std::function<void()> job);
  void run();
  void startLocked();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::multimap<Clock::time_point, std::function<void()>> timed_;
  bool stopping_ = false;
  std::thread thread_;  // started by the first job, so a queue made before main starts no thread
  std::atomic<std::thread::id> runner_{};
};

}  // namespace qc
