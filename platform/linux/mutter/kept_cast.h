#pragma once
// One window cast kept between pictures: starting a cast costs the compositor, PipeWire and the
// helper far more than a frame (a session, a stream, buffers of the monitor's size), so the cast
// made for a picture is kept, and the next picture of the same window is its latest frame. The
// compositor sends a frame whenever the window changes, so the latest frame is the window as it
// is.
//
// Which window: a cast shows the window that had the focus when it started, and keeps showing it
// when the focus moves on (mutter renders it by itself). It is kept for the process it was
// started for: a picture of another process's window, or of a window that the kept cast's frame
// does not show (another size: another window, or none), starts a cast of the window that has the
// focus now; when the window closed, the compositor ends the cast and the next use starts another.
// mutter gives no window ids, so a fresh cast is taken to show the window asked for when it has
// its size: two windows of one size are told apart only by their processes, and a window that
// does not have the focus is pictured as the focused one when that has its size. A window that
// has just opened is read before the compositor gives it the focus: a cast started for it then
// shows the window before it, so it is started again once the window says it has the focus.
//
// Going: a cast unused for `idle` is let go by a thread of its own, so that an idle helper costs
// nothing while the window changes.
//
// Threads: use() from any thread, serialised on the object's lock (held while a cast starts); the
// cast's frames are copied on its PipeWire thread under the frame lock, which use() holds while
// `with` runs; the idle thread takes the object's lock to let the cast go.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/mutter/window_cast.h"
#include "platform/linux/mutter/window_proper.h"

namespace qc {

class KeptCast {
 public:
  explicit KeptCast(std::chrono::milliseconds idle = std::chrono::seconds(10)) : idle_(idle) {}
  ~KeptCast();
  KeptCast(const KeptCast&) = delete;
  KeptCast& operator=(const KeptCast&) = delete;

  // Calls `with` with the latest frame of a cast that shows an accessible window of process `pid`
  // of `width` × `height`, and its place in the frame; false (and `with` not called) when the
  // window that has the focus is no such window either. `focused`: the window's toolkit says it
  // has the focus now. Throws what starting a cast failed of.
  bool use(int32_t pid, bool focused, int32_t width, int32_t height,
           const std::function<void(const VideoFrame&, ProperPlace)>& with);

  // Whether a cast is kept now (for tests).
  bool keeping();

 private:
  // Starts a cast of the focused window, kept for process `pid` (whose window said `focused`).
  void start(int32_t pid, bool focused);
  void drop();
  void take(const VideoFrame& frame);
  void letGoWhenIdle();

  const std::chrono::milliseconds idle_;
  std::mutex lock_;
  std::unique_ptr<WindowCast> cast_;
  int32_t pid_ = 0;       // the process the cast was started for
  bool focused_ = false;  // its window said it had the focus when the cast started
  std::chrono::steady_clock::time_point lastUse_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread idler_;

  // The latest frame's surface (the frame's crop), copied with the frame's layout.
  std::mutex frameLock_;
  std::vector<uint8_t> pixels_;
  VideoFrame held_;
};

}  // namespace qc
