#pragma once
// Pictures and recordings in wlroots sessions: screen copies of the window's area (screencopy.h),
// taken at each tick for a recording. What covers the window shows in them.

#include <memory>
#include <mutex>

#include "platform/capture.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/wlroots/screencopy.h"

namespace qc {

class WlrCapture : public Capture {
 public:
  explicit WlrCapture(std::shared_ptr<LinuxDesktop> desktop) : desktop_(std::move(desktop)) {}
  // Whether the compositor offers this program screen copies.
  bool allowed() override;
  // There is nothing to ask: the compositor offers it or not.
  bool request() override { return allowed(); }
  std::vector<ShareableWindow> windows() override;
  std::optional<ShareableWindow> windowOf(int32_t pid, const Element& window, const Rect& frame) override;
  Picture picture(const ShareableWindow& window, int32_t width, int32_t height) override;
  std::unique_ptr<FrameStream> stream(const ShareableWindow& window, const StreamOptions& options,
                                      std::function<void(StreamFrame&&)> onFrame,
                                      std::function<void(SoundChunk&&)> onSound) override;

 private:
  std::shared_ptr<LinuxDesktop> desktop_;
  std::mutex lock_;
  std::unique_ptr<Screencopy> copies_;  // for single pictures; a stream has its own
};

}  // namespace qc
