/*
 * Makes a stream out of a function that takes one picture, by calling it at a steady rate. The
 * constructor delivers the first frame on the caller's thread, so a failing first take is thrown
 * to the caller, and then starts the thread whose run() delivers the later ones. last_ holds the
 * picture each new one is compared with; stop() ends the thread and waits for a delivery under
 * way.
 */
#include "platform/linux/polled_stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/linux/stream_clock.h"

namespace qc {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

PolledStream::PolledStream(const StreamOptions& options, std::function<Picture()> take,
                           std::function<void(StreamFrame&&)> onFrame)
    : options_(options), take_(std::move(take)), onFrame_(std::move(onFrame)) {
  StreamFrame first;
  first.time = streamSeconds(Clock::now());
  first.picture = take_();
  last_ = first.picture;
  onFrame_(std::move(first));
  thread_ = std::thread([this] { run(); });
}

PolledStream::~PolledStream() { stop(); }

void PolledStream::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PolledStream::run() {
  const auto base = Clock::now();
  const double fps = std::max(options_.fps, 0.001);
  auto frameAt = [&](int64_t k) {
    // Counted from the base each time, so rounding and delays do not add up.
    return base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(k) / fps));
  };
  int64_t frames = 1;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto due = frameAt(frames);
    if (wake_.wait_until(lock, due, [this] { return stopping_; })) break;
    // Taking a picture may be slow; stop() can set its flag meanwhile.
    lock.unlock();
    deliver(streamSeconds(due));
    // A source slower than the rate skips ticks rather than catching up in a burst.
    const double elapsed = std::chrono::duration<double>(Clock::now() - base).count();
    // At 10 fps, a delivery that ends 0.75 s after the base gives 7 + 1 = 8, so the next is due at
    // 0.8 s.
    frames = std::max(frames + 1, static_cast<int64_t>(std::floor(elapsed * fps)) + 1);
    lock.lock();
  }
}

void PolledStream::deliver(double time) {
  StreamFrame frame;
  frame.time = time;
  try {
    Picture picture = take_();
    if (!last_.rgba.empty() && picture.width == last_.width && picture.height == last_.height &&
        picture.layout == last_.layout && picture.rgba == last_.rgba) {
      frame.unchanged = true;
    } else {
      last_ = picture;
      frame.picture = std::move(picture);
    }
  } catch (const std::exception&) {
    // Closed, hidden or moved off the screen for now: nothing to show at this tick.
    frame.status = FrameStatus::Blank;
    // Emptied so that the next picture is sent whole, even if it equals the one before the gap.
    last_ = Picture();
  }
  onFrame_(std::move(frame));
}

}  // namespace qc
