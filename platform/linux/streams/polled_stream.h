#pragma once
// A window's frames at a steady rate from a source that is asked for a picture at each tick (a
// compositor's screen copy or window screenshot), on a thread of the stream's own. A frame equal to
// the one before is delivered as unchanged, without a picture.

#include <functional>
#include <memory>

#include "platform/capture.h"
#include "platform/linux/streams/frame_ticker.h"

namespace qc {

class PolledStream : public FrameStream {
 public:
  // `take` answers the window's picture at the stream's size, or throws when it cannot be had now.
  // The first picture is taken here: a window that cannot be pictured fails the start (with what
  // `take` threw), and a stream that has started always has a frame to begin with.
  PolledStream(const StreamOptions& options, std::function<Picture()> take, std::function<void(StreamFrame&&)> onFrame);
  ~PolledStream() override;
  void stop() override;

 private:
  void deliver(double time);

  StreamOptions options_;
  std::function<Picture()> take_;
  std::function<void(StreamFrame&&)> onFrame_;
  Picture last_;                         // on the stream's thread: the last complete picture, empty after a blank frame
  std::unique_ptr<FrameTicker> ticker_;  // last: goes first, before what its ticks use
};

}  // namespace qc
