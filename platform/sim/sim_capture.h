#pragma once
#include <memory>

#include "platform/capture.h"
#include "platform/sim/sim_desktop.h"

namespace qc {

// Windows of the simulated desktop as the capture system sees them, painted from their elements.
class SimCapture : public Capture {
 public:
  explicit SimCapture(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}
  bool allowed() override;
  bool request() override;
  std::vector<ShareableWindow> windows() override;
  Picture picture(const ShareableWindow& window, int32_t width, int32_t height) override;
  std::unique_ptr<FrameStream> stream(const ShareableWindow& window, const StreamOptions& options,
                                      std::function<void(StreamFrame&&)> onFrame,
                                      std::function<void(SoundChunk&&)> onSound) override;

 private:
  std::shared_ptr<SimDesktop> desktop_;
};

}  // namespace qc
