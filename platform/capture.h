#pragma once
// The capture port: which windows can be pictured, one picture of a window, and a stream of a
// window's frames (and optionally its sound) for recording.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "media/picture.h"
#include "base/geometry.h"

namespace qc {

// Named by reference only: the accessibility port is not needed to speak of pictures.
class Element;

// The parts of a backend's window around the window a person sees (a toolkit's shadow and resize
// border), in the window's own pixels.
struct Margins {
  double left = 0, right = 0, top = 0, bottom = 0;
};

struct ShareableWindow {
  int32_t pid = -1;   // the owning application's process, -1 when it has none
  int64_t layer = 0;  // 0 for ordinary windows
  Rect frame;         // screen points, origin top left: the window a person sees
  uint64_t id = 0;    // the backend's own handle for the window
  Margins margins;    // what of the backend's window lies outside `frame`; left out of every picture
};

enum class FrameStatus { Complete, Idle, Blank, Suspended, Started, Stopped };

struct StreamFrame {
  FrameStatus status = FrameStatus::Complete;
  double time = 0;  // seconds on the stream's clock
  Picture picture;  // empty unless complete, and empty when unchanged or lent
  // A complete frame's pixels lent in place of `picture`, good until the delivery returns: the
  // Linux stream lends the X server's shared memory, so that a recording reads each picture once,
  // straight into its video frame, and no picture is copied or kept between threads.
  PictureView lent;
  // Complete, and showing the same pixels as the stream's previous complete frame: a stream that can
  // tell (the Linux one, from the X server's Damage reports) delivers these without a picture, so
  // a still window costs no capture and no conversion while it still fills its time.
  bool unchanged = false;
};

// Interleaved 32-bit float samples.
struct SoundChunk {
  double time = 0;
  int32_t rate = 48000;
  int32_t channels = 2;
  std::vector<float> samples;
};

struct StreamOptions {
  int32_t width = 0, height = 0;  // pixels of each delivered frame
  double fps = 30;
  bool sound = false;
};

// A running stream; frames and sound arrive on the backend's threads until stop() returns. Going
// away stops it.
class FrameStream {
 public:
  virtual ~FrameStream() = default;
  virtual void stop() = 0;
  // Whether the sound delivered is what the app itself plays, so that silence throughout means it
  // played nothing (a stream that delivers silence in place of sound cannot tell).
  virtual bool carriesTheAppsSound() const { return false; }
};

class Capture {
 public:
  virtual ~Capture() = default;
  // Whether capturing windows is allowed now; never asks the person.
  virtual bool allowed() = 0;
  // Asks the person to allow it where the platform can; answers the state afterwards.
  virtual bool request() = 0;
  // The on-screen windows that can be captured. Throws what the platform reports.
  virtual std::vector<ShareableWindow> windows() = 0;
  // The capturable window that shows the accessibility window `window` of process `pid`, whose
  // frame is `frame`; nothing when it is not on the screen. By default: an ordinary window of the
  // process at the same place and width (the capture system may count a title bar in its height).
  virtual std::optional<ShareableWindow> windowOf(int32_t pid, const Element& window, const Rect& frame) {
    (void)window;
    for (const ShareableWindow& shown : windows()) {
      if (shown.pid != pid || shown.layer != 0) continue;
      if (std::abs(shown.frame.x - frame.x) < 2 && std::abs(shown.frame.y - frame.y) < 2 &&
          std::abs(shown.frame.width - frame.width) < 2)
        return shown;
    }
    return std::nullopt;
  }
  // One picture of the window asked at width × height pixels; a screen with more pixels per point
  // answers a larger picture of the same content. Throws what the platform reports.
  virtual Picture picture(const ShareableWindow& window, int32_t width, int32_t height) = 0;
  // Starts a stream of the window's frames at the asked size and rate (and silence or the app's
  // sound when asked); returns once it runs. Deliveries of one stream never overlap; a frame's
  // lent pixels are good only until its delivery returns. Throws what the platform reports.
  virtual std::unique_ptr<FrameStream> stream(const ShareableWindow& window, const StreamOptions& options,
                                              std::function<void(StreamFrame&&)> onFrame,
                                              std::function<void(SoundChunk&&)> onSound) = 0;
};

}  // namespace qc
