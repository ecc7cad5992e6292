#pragma once
// Window pictures and frame streams on Linux come from the X server: capturing is possible when an
// X display answers, and the windows that can be captured are the applications' top-level ones.

#include <memory>

#include "platform/capture.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/x11/kept_pictures.h"
#include "platform/linux/x11/x_display.h"

namespace qc {

class XCapture : public Capture {
 public:
  // The display is the X family's (x11_system.h), which outlives its ports.
  XCapture(std::shared_ptr<LinuxDesktop> desktop, XDisplay& display);
  ~XCapture() override;
  bool allowed() override;
  // There is nothing to ask on X: the answer is the state.
  bool request() override { return allowed(); }
  std::vector<ShareableWindow> windows() override;
  // The X window found from the application's process and the window's identity (x_window_of.h).
  std::optional<ShareableWindow> windowOf(int32_t pid, const Element& window, const Rect& frame) override;
  Picture picture(const ShareableWindow& window, int32_t width, int32_t height) override;
  std::unique_ptr<FrameStream> stream(const ShareableWindow& window, const StreamOptions& options,
                                      std::function<void(StreamFrame&&)> onFrame,
                                      std::function<void(SoundChunk&&)> onSound) override;

 private:
  std::shared_ptr<LinuxDesktop> desktop_;
  XDisplay& display_;
  // Pictures and streams go through connections of their own, one of them kept between uses: it
  // keeps the windows it has pictured redirected, so the next picture of them is immediate. Shared
  // with the streams, which give theirs back when they end.
  std::shared_ptr<KeptPictures> kept_ = std::make_shared<KeptPictures>();
};

}  // namespace qc
