#pragma once
// A PipeWire video stream that a compositor shares (a screen cast), taken on a PipeWire thread
// loop of its own. GNOME's mutter hands out pictures and recordings this way.
//
// Threads: frames are handed to `onFrame` on the stream's loop thread, one at a time; the
// constructor, awaitFirst() and the destructor run on the caller's thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/geometry.h"
#include "media/av.h"
#include "media/picture.h"

namespace qc {

// One frame as the stream hands it over; its pixels are valid during the call only.
struct VideoFrame {
  const uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;  // BGR0, BGRA, RGB0 or RGBA
  // The part that holds the content (the compositor's crop), in pixels of the frame; the whole
  // frame when it gives none.
  int32_t cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
};

class PipeWireVideo {
 public:
  // Connects to the PipeWire server of the session (or to the remote `fd` a portal opened, when
  // not negative; it is taken over) and to the stream `node`. Throws "…: PipeWire …" when the
  // server cannot be reached.
  PipeWireVideo(uint32_t node, int fd, std::function<void(const VideoFrame&)> onFrame);
  ~PipeWireVideo();
  PipeWireVideo(const PipeWireVideo&) = delete;
  PipeWireVideo& operator=(const PipeWireVideo&) = delete;

  // Waits until a frame with content has been handed over, at most `seconds`; false when none came
  // (or the stream failed).
  bool awaitFirst(double seconds);
  // Whether the stream failed or was let go by its server (the compositor ended the cast: its
  // window closed).
  bool ended() const;

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

// The part `x, y, width, height` of the frame (clipped to it) as a picture of exactly
// `toWidth` × `toHeight` pixels: as the frame holds them (BGRX) when the part has that size and
// the frame that layout, else scaled to RGBA with `scaler`. Throws when it cannot be converted.
Picture pictureOf(const VideoFrame& frame, int32_t x, int32_t y, int32_t width, int32_t height, int32_t toWidth,
                  int32_t toHeight, ScaleContext& scaler);

}  // namespace qc
