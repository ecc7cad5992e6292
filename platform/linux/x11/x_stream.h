#pragma once
// A window's frames at a steady rate, read from the X server on a thread of the stream's own. A
// frame the window has not drawn anything new for is delivered as unchanged, without a picture.
// Pictures are lent straight from the shared memory the server writes them into.

#include <xcb/xcb.h>

#include <functional>
#include <memory>

#include "platform/capture.h"
#include "platform/linux/streams/frame_ticker.h"
#include "platform/linux/x11/kept_pictures.h"
#include "platform/linux/x11/x_pictures.h"

namespace qc {

class XStream : public FrameStream {
 public:
  // Returns once the first frame has been delivered. Throws when the window cannot be read.
  // `margins` are left out of every frame (x_pictures.h). The stream reads through a connection
  // taken from `kept`, and given back once it has stopped.
  XStream(xcb_window_t window, const Margins& margins, const StreamOptions& options,
          std::function<void(StreamFrame&&)> onFrame, std::shared_ptr<KeptPictures> kept);
  ~XStream() override;
  void stop() override;

 private:
  void deliver(double time);

  xcb_window_t window_;
  Margins margins_;
  StreamOptions options_;
  std::function<void(StreamFrame&&)> onFrame_;
  std::shared_ptr<KeptPictures> kept_;
  std::unique_ptr<XPictures> pictures_;
  // On the stream's thread: whether the last frame was complete, and how many frames since the
  // last picture repeated it.
  bool pictured_ = false;
  int64_t repeats_ = 0;
  std::unique_ptr<FrameTicker> ticker_;  // last: goes first, before what its ticks use
};

}  // namespace qc
