/*
 * Finds windows through the desktop and pictures them by the id the KWin session gives them. A
 * single picture and a recording take the same path: resolve the id, ask the shared shots object,
 * fit the result to the wanted size. A recording repeats the last two steps from a polled stream,
 * which an AppStream is given a way to make.
 */
#include "platform/linux/kwin/kwin_capture.h"

#include "base/failure.h"
#include "platform/linux/sound/app_stream.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/streams/polled_stream.h"
#include "platform/linux/wayland/placed_windows.h"

namespace qc {

namespace {
constexpr const char* FAILURE = "the window could not be captured: ";
}  // namespace

bool KwinCapture::allowed() { return shots_->allowed(); }

std::vector<ShareableWindow> KwinCapture::windows() {
  std::vector<ShareableWindow> out;
  for (const SystemWindow& window : desktop_->system()->windows()) out.push_back(shareable(window));
  return out;
}

// An element without a reference is left to the general matching of the base class. One with a
// reference is matched by it alone: when the desktop shows no window for it, the answer is
// nothing.
std::optional<ShareableWindow> KwinCapture::windowOf(int32_t pid, const Element& window, const Rect& frame) {
  const Ref* ref = refOf(window);
  if (!ref || ref->empty()) return Capture::windowOf(pid, window, frame);
  auto shown = desktop_->shownWindow(*ref);
  if (!shown) return std::nullopt;
  return shareable(*shown);
}

std::string KwinCapture::idOf(const ShareableWindow& window) {
  std::string id = session_->idOf(window.id);
  if (id.empty()) fail(std::string(FAILURE) + "KWin does not show it");
  return id;
}

Picture KwinCapture::picture(const ShareableWindow& window, int32_t width, int32_t height) {
  return fitted(shots_->window(idOf(window), FAILURE), width, height);
}

std::unique_ptr<FrameStream> KwinCapture::stream(const ShareableWindow& window, const StreamOptions& options,
                                                 std::function<void(StreamFrame&&)> onFrame,
                                                 std::function<void(SoundChunk&&)> onSound) {
  if (options.width <= 0 || options.height <= 0) fail("the capture stream could not be started: no size");
  // Resolved once, before any stream exists, so a window KWin does not show fails in the caller
  // and not at a later tick.
  std::string id = idOf(window);
  auto pictures = [&](std::function<void(StreamFrame &&)> deliver) -> std::unique_ptr<FrameStream> {
    // The picture function owns a share of the shots and copies of the id and options, so it does
    // not need this KwinCapture to outlive the stream.
    return std::make_unique<PolledStream>(
        options,
        [shots = shots_, id, options] { return fitted(shots->window(id, FAILURE), options.width, options.height); },
        std::move(deliver));
  };
  return std::make_unique<AppStream>(window, options, std::move(onFrame), std::move(onSound), pictures);
}

}  // namespace qc
