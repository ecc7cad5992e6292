#pragma once
// Window pictures on Linux come from the X server. So far this backend answers only whether
// capturing is possible at all: an X display answers.

#include <memory>

#include "platform/capture.h"
#include "platform/linux/linux_desktop.h"

class LinuxCapture : public Capture {
 public:
  explicit LinuxCapture(std::shared_ptr<LinuxDesktop> desktop) : desktop_(std::move(desktop)) {}
  bool allowed() override;
  // There is nothing to ask on X: the answer is the state.
  bool request() override { return allowed(); }
  std::vector<ShareableWindow> windows() override;
  Picture picture(const ShareableWindow& window, int32_t width, int32_t height) override;
  std::unique_ptr<FrameStream> stream(const ShareableWindow& window, const StreamOptions& options,
                                      std::function<void(StreamFrame&&)> onFrame,
                                      std::function<void(SoundChunk&&)> onSound) override;

 private:
  std::shared_ptr<LinuxDesktop> desktop_;
};
