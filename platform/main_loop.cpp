#include "platform/main_loop.h"

namespace qc {

void MainLoop::run() {
  std::unique_lock lock(mutex_);
  while (!quitting_) {
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what the task holds goes here, not under the lock
      lock.lock();
      continue;
    }
    if (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
      auto due = timers_.begin()->first;
      Timer timer = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      // The next tick keeps the rhythm, but a loop held up for longer than a period does not
      // fire the missed ticks in a burst.
      auto next = due + timer.period;
      if (next <= Clock::now()) next = Clock::now() + timer.period;
      auto tick = timer.tick;
      timers_.emplace(next, std::move(timer));
      lock.unlock();
      tick();
      lock.lock();
      continue;
    }
    if (timers_.empty())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, timers_.begin()->first);
  }
  // Dropping the waiting tasks breaks the promises of call(), so nobody waits for them forever.
  auto dropped = std::move(tasks_);
  lock.unlock();
}

void MainLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake_.notify_all();
}

void MainLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (quitting_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

void MainLoop::every(double seconds, std::function<void()> tick) {
  auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  if (period <= Clock::duration::zero()) period = std::chrono::milliseconds(1);
  {
    std::lock_guard lock(mutex_);
    timers_.emplace(Clock::now() + period, Timer{period, std::move(tick)});
  }
  wake_.notify_all();
}

}  // namespace qc
