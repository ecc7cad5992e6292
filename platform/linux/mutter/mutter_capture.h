#pragma once
// Pictures and recordings on GNOME under Wayland, from mutter's ScreenCast of the window that has
// the focus (window_cast.h). Without gnome-shell's window ids (which it gives only to its own
// programs) a new window cast is always the focused one: a picture of another window fails, as
// the cast shows no window of its size, with a message that says to bring it to the front.
//
// Pictures come from the cast kept between them (kept_cast.h), shared with the window system; a
// recording has a cast of its own. Places on this desktop are the window's surface's points: a
// picture is the accessible window's part of the surface (window_proper.h).

#include <memory>
#include <mutex>

#include "platform/capture.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/mutter/kept_cast.h"

namespace qc {

class MutterCapture : public Capture {
 public:
  MutterCapture(std::shared_ptr<LinuxDesktop> desktop, std::shared_ptr<KeptCast> kept)
      : desktop_(std::move(desktop)), kept_(std::move(kept)) {}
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
  std::shared_ptr<KeptCast> kept_;
};

}  // namespace qc
