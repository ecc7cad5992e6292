#pragma once
// A thread of its own that calls `tick` at a steady rate with the stream-clock time of each tick
// (stream_clock.h), until stopped. A tick that runs longer than the rate skips the ticks it missed
// rather than catching up in a burst. `tick` runs on the ticker's thread only; stop() may be
// called from any thread but that one, and more than once.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qc {

class FrameTicker {
 public:
  FrameTicker(double fps, std::function<void(double)> tick);
  ~FrameTicker();
  FrameTicker(const FrameTicker&) = delete;
  FrameTicker& operator=(const FrameTicker&) = delete;
  void stop();

 private:
  void run();

  double fps_;
  std::function<void(double)> tick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is set
};

}  // namespace qc
