#include "base/serial_queue.h"

namespace qc {

// The wake-up is given while the lock is held: a thread that queued its last job must be done
// with the condition variable before the queue (a process-wide global) is destroyed at exit.
SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void SerialQueue::startLocked() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void SerialQueue::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    startLocked();
    jobs_.push_back(std::move(job));
    wake_.notify_all();
  }
}

void SerialQueue::async(std::function<void()> job) {
  enqueue([job = std::move(job)] {
    try {
      job();
    } catch (...) {
      // Nobody waits for it, so there is nobody to tell.
    }
  });
}

void SerialQueue::after(double seconds, std::function<void()> job) {
  auto due = Clock::now() +
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds > 0 ? seconds : 0));
  {
    std::lock_guard lock(mutex_);
    startLocked();
    timed_.emplace(due, std::move(job));
    wake_.notify_all();
  }
}

void SerialQueue::run() {
  runner_ = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  while (true) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      continue;
    }
    if (!timed_.empty() && timed_.begin()->first <= Clock::now()) {
      auto job = std::move(timed_.begin()->second);
      timed_.erase(timed_.begin());
      lock.unlock();
      try {
        job();
      } catch (...) {
        // Nobody waits for a deadline job, so there is nobody to tell.
      }
      lock.lock();
      continue;
    }
    if (stopping_) return;  // deadline jobs still pending at the end are dropped
    if (timed_.empty())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, timed_.begin()->first);
  }
}

}  // namespace qc
