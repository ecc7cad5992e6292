#include "platform/linux/mutter/mutter_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "base/failure.h"
#include "platform/linux/sound/app_stream.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/mutter/window_cast.h"
#include "platform/linux/mutter/window_proper.h"
#include "platform/linux/streams/stream_clock.h"

namespace qc {

namespace {
using Clock = std::chrono::steady_clock;
const char* const NOT_FOCUSED =
    "the window could not be captured: GNOME under Wayland lets the helper picture only the window that has the "
    "focus, and another window has it; bring the window to the front (click it, or switch to it) and try again";

// The latest frame of a window cast as a picture of the asked size, for one picture or a stream.
class Latest {
 public:
  // The window's `width` × `height` points, as pictures of `toWidth` × `toHeight` pixels.
  Latest(int32_t width, int32_t height, int32_t toWidth, int32_t toHeight)
      : width_(width), height_(height), toWidth_(toWidth), toHeight_(toHeight) {}

  // On the cast's thread.
  void take(const VideoFrame& frame) {
    std::lock_guard hold(lock_);
    auto place = properPlaceIn(frame, width_, height_);
    mismatched_ = !place;
    if (!place) return;
    try {
      picture_ = pictureOf(frame, frame.cropX + place->x, frame.cropY + place->y, width_, height_, toWidth_, toHeight_,
                           scaler_);
      fresh_ = true;
    } catch (const Failure&) {
      mismatched_ = true;
    }
  }

  // The picture when a new one came since the last call.
  std::optional<Picture> fresh() {
    std::lock_guard hold(lock_);
    if (!fresh_) return std::nullopt;
    fresh_ = false;
    return picture_;
  }
  bool mismatched() {
    std::lock_guard hold(lock_);
    return mismatched_;
  }

 private:
  std::mutex lock_;
  int32_t width_, height_, toWidth_, toHeight_;
  ScaleContext scaler_;
  Picture picture_;
  bool fresh_ = false, mismatched_ = false;
};

int32_t points(double length) { return static_cast<int32_t>(std::lround(length)); }

// A recording's pictures: the cast delivers a frame when the window changes; the stream's own
// thread delivers at the asked rate, the latest picture when there is a new one, else an
// unchanged frame.
class CastStream : public FrameStream {
 public:
  CastStream(const Rect& window, const StreamOptions& options, std::function<void(StreamFrame&&)> onFrame)
      : options_(options),
        onFrame_(std::move(onFrame)),
        latest_(points(window.width), points(window.height), options.width, options.height) {
    cast_ = std::make_unique<WindowCast>([this](const VideoFrame& frame) { latest_.take(frame); });
    cast_->awaitFirst();
    auto first = latest_.fresh();
    if (!first) fail(latest_.mismatched() ? NOT_FOCUSED : "the window could not be captured: it gave no picture");
    StreamFrame frame;
    frame.time = streamSeconds();
    frame.picture = std::move(*first);
    onFrame_(std::move(frame));
    thread_ = std::thread([this] { run(); });
  }
  ~CastStream() override { stop(); }

  void stop() override {
    {
      std::lock_guard hold(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    cast_.reset();
  }

 private:
  void run() {
    const auto base = Clock::now();
    const double fps = std::max(options_.fps, 0.001);
    int64_t frames = 1;
    std::unique_lock hold(mutex_);
    while (!stopping_) {
      const auto due = base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / fps));
      if (wake_.wait_until(hold, due, [this] { return stopping_; })) break;
      hold.unlock();
      StreamFrame frame;
      frame.time = streamSeconds(due);
      if (auto picture = latest_.fresh())
        frame.picture = std::move(*picture);
      else if (latest_.mismatched())
        frame.status = FrameStatus::Blank;  // another window has the focus for now
      else
        frame.unchanged = true;
      onFrame_(std::move(frame));
      // A reader slower than the rate skips ticks rather than catching up in a burst.
      const double elapsed = std::chrono::duration<double>(Clock::now() - base).count();
      frames = std::max(frames + 1, static_cast<int64_t>(std::floor(elapsed * fps)) + 1);
      hold.lock();
    }
  }

  StreamOptions options_;
  std::function<void(StreamFrame&&)> onFrame_;
  Latest latest_;
  std::unique_ptr<WindowCast> cast_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};
}  // namespace

bool MutterCapture::allowed() { return WindowCast::offered(); }

std::optional<ShareableWindow> MutterCapture::windowOf(int32_t pid, const Element& window, const Rect& frame) {
  if (frame.width < 1 || frame.height < 1) return std::nullopt;
  // The window system's look at the window (once per request) also tells the kept cast whether
  // the window has the focus now, which a target kept from an earlier request does not.
  if (const Ref* ref = refOf(window); ref && !ref->empty()) desktop_->shownWindow(*ref);
  return ShareableWindow{pid, 0, frame, 0, {}};
}

Picture MutterCapture::picture(const ShareableWindow& window, int32_t width, int32_t height) {
  if (width < 1 || height < 1 || window.frame.width < 1 || window.frame.height < 1)
    fail("the window could not be captured: it has no size");
  const int32_t windowWidth = points(window.frame.width), windowHeight = points(window.frame.height);
  Picture picture;
  ScaleContext scaler;
  // Whether the window has the focus was told to the kept cast by windowOf's look at it.
  const bool shown =
      kept_->use(window.pid, false, windowWidth, windowHeight, [&](const VideoFrame& frame, ProperPlace at) {
        picture =
            pictureOf(frame, frame.cropX + at.x, frame.cropY + at.y, windowWidth, windowHeight, width, height, scaler);
      });
  if (!shown) fail(NOT_FOCUSED);
  return picture;
}

std::unique_ptr<FrameStream> MutterCapture::stream(const ShareableWindow& window, const StreamOptions& options,
                                                   std::function<void(StreamFrame&&)> onFrame,
                                                   std::function<void(SoundChunk&&)> onSound) {
  if (options.width <= 0 || options.height <= 0) fail("the capture stream could not be started: no size");
  auto pictures = [&](std::function<void(StreamFrame &&)> deliver) -> std::unique_ptr<FrameStream> {
    return std::make_unique<CastStream>(window.frame, options, std::move(deliver));
  };
  return std::make_unique<AppStream>(window, options, std::move(onFrame), std::move(onSound), pictures);
}

}  // namespace qc
