/*
 * Copies the part of the screen where a window lies and fits it to the size asked for. Windows and
 * their places come from the desktop; the frame found there is what picture() and stream() copy.
 * Single pictures share one screen-copy connection, made by whichever of allowed() and picture()
 * needs it first and guarded by the lock, while a recording makes its own.
 */
#include "platform/linux/wlroots/wlr_capture.h"

#include "base/failure.h"
#include "platform/linux/sound/app_stream.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/streams/polled_stream.h"
#include "platform/linux/wayland/placed_windows.h"

namespace qc {

namespace {
constexpr const char* FAILURE = "the window could not be captured: ";
}  // namespace

// Finds out by opening the connection that pictures need, and keeps it for them. Once it is open
// the answer is yes without asking again, until a failed picture drops it.
bool WlrCapture::allowed() {
  std::lock_guard hold(lock_);
  if (copies_) return true;
  try {
    copies_ = std::make_unique<Screencopy>(FAILURE);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

std::vector<ShareableWindow> WlrCapture::windows() {
  std::vector<ShareableWindow> out;
  for (const SystemWindow& window : desktop_->system()->windows()) out.push_back(shareable(window));
  return out;
}

// An element without a reference of its own is left to the base class, which goes by process and
// frame. Otherwise the desktop is asked, and a window it does not show gives nothing.
std::optional<ShareableWindow> WlrCapture::windowOf(int32_t pid, const Element& window, const Rect& frame) {
  const Ref* ref = refOf(window);
  if (!ref || ref->empty()) return Capture::windowOf(pid, window, frame);
  auto shown = desktop_->shownWindow(*ref);
  if (!shown) return std::nullopt;
  return shareable(*shown);
}

Picture WlrCapture::picture(const ShareableWindow& window, int32_t width, int32_t height) {
  std::lock_guard hold(lock_);
  if (!copies_) copies_ = std::make_unique<Screencopy>(FAILURE);
  try {
    return fitted(copies_->copy(window.frame), width, height);
  } catch (const Failure&) {
    copies_.reset();  // a compositor that went away is reached afresh next time
    throw;
  }
}

std::unique_ptr<FrameStream> WlrCapture::stream(const ShareableWindow& window, const StreamOptions& options,
                                                std::function<void(StreamFrame&&)> onFrame,
                                                std::function<void(SoundChunk&&)> onSound) {
  if (options.width <= 0 || options.height <= 0) fail("the capture stream could not be started: no size");
  // The maker refers to the caller's window and options, whereas the copying function inside takes
  // copies, as it runs at later ticks. Sharing the connection's ownership keeps it open for as
  // long as that function exists.
  auto pictures = [&](std::function<void(StreamFrame &&)> deliver) -> std::unique_ptr<FrameStream> {
    auto copies = std::make_shared<Screencopy>(FAILURE);
    Rect area = window.frame;
    return std::make_unique<PolledStream>(
        options, [copies, area, options] { return fitted(copies->copy(area), options.width, options.height); },
        std::move(deliver));
  };
  return std::make_unique<AppStream>(window, options, std::move(onFrame), std::move(onSound), pictures);
}

}  // namespace qc
