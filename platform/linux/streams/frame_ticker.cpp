/*
 * Calls a function on its own thread at times counted from one fixed start, so rounding and late
 * wakeups do not add up. The lock is released during the call.
 */
#include "platform/linux/streams/frame_ticker.h"

#include <algorithm>
#include <cmath>

#include "platform/linux/streams/stream_clock.h"

namespace qc {

using Clock = std::chrono::steady_clock;

FrameTicker::FrameTicker(double fps, std::function<void(double)> tick)
    : fps_(std::max(fps, 0.001)), tick_(std::move(tick)), thread_([this] { run(); }) {}

FrameTicker::~FrameTicker() { stop(); }

void FrameTicker::stop() {
  {
    // Set under the lock, so the waiting thread cannot miss it between its check and its sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FrameTicker::run() {
  const auto base = Clock::now();
  auto frameAt = [&](int64_t k) {
    return base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(k) / fps_));
  };
  int64_t frames = 1;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto due = frameAt(frames);
    if (wake_.wait_until(lock, due, [this] { return stopping_; })) break;
    lock.unlock();
    tick_(streamSeconds(due));
    const double elapsed = std::chrono::duration<double>(Clock::now() - base).count();
    // At 10 fps, a first tick ending at 0.35 s gives max(2, 4) = 4, due at 0.4 s.
    frames = std::max(frames + 1, static_cast<int64_t>(std::floor(elapsed * fps_)) + 1);
    lock.lock();
  }
}

}  // namespace qc
