#pragma once
// Pictures and recordings on GNOME under Wayland, from mutter's ScreenCast of the window that has
// the focus (window_cast.h). Without gnome-shell's window ids (which it gives only to its own
// programs) the window cast is always the focused one: a picture of another window fails, as
// the cast's window does not have its size, with a message that says to bring it to the front.
//
// Places on this desktop are the window's own points: a picture is the window's surface from its
// top-left corner, at the size of its accessible window.

#include <memory>
#include <mutex>

#include "platform/capture.h"
#include "platform/linux/linux_desktop.h"

namespace qc {

class MutterCapture : public Capture {
 public:
  explicit MutterCapture(std::shared_ptr<LinuxDesktop> desktop) : desktop_(std::move(desktop)) {}
  // Whether the screen-cast service answers on the session bus.
  bool allowed() override;
  // There is nothing to ask: the service either answers or not.
  bool request() override { return allowed(); }
  // mutter lists no windows to other programs.
  std::vector<ShareableWindow> windows() override { return {}; }
  // The accessible window itself, at its own points.
  std::optional<ShareableWindow> windowOf(int32_t pid, const Element& window, const Rect& frame) override;
  Picture picture(const ShareableWindow& window, int32_t width, int32_t height) override;
  std::unique_ptr<FrameStream> stream(const ShareableWindow& window, const StreamOptions& options,
                                      std::function<void(StreamFrame&&)> onFrame,
                                      std::function<void(SoundChunk&&)> onSound) override;

 private:
  std::shared_ptr<LinuxDesktop> desktop_;
};

// Whether a window cast whose window proper measures `cropWidth` × `cropHeight` can be the
// accessible window of `width` × `height` points: it fits inside, with at most a shadow's width
// around it.
bool castFits(int32_t cropWidth, int32_t cropHeight, int32_t width, int32_t height);

}  // namespace qc
