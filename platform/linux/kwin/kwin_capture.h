#pragma once
// Pictures and recordings in KWin sessions: KWin's screenshot of one window (kwin_shots.h), taken
// at each tick for a recording (KWin answers in about a tenth of a second, so a recording gets
// fewer distinct frames than its rate).

#include <memory>
#include <mutex>

#include "platform/capture.h"
#include "platform/linux/kwin/kwin_shots.h"
#include "platform/linux/kwin/kwin_system.h"
#include "platform/linux/linux_desktop.h"

namespace qc {

class KwinCapture : public Capture {
 public:
  KwinCapture(std::shared_ptr<LinuxDesktop> desktop, std::shared_ptr<KwinSession> session)
      : desktop_(std::move(desktop)), session_(std::move(session)) {}
  // Whether KWin lets the helper picture windows (kwin_shots.h).
  bool allowed() override;
  bool request() override { return allowed(); }
  std::vector<ShareableWindow> windows() override;
  std::optional<ShareableWindow> windowOf(int32_t pid, const Element& window, const Rect& frame) override;
  Picture picture(const ShareableWindow& window, int32_t width, int32_t height) override;
  std::unique_ptr<FrameStream> stream(const ShareableWindow& window, const StreamOptions& options,
                                      std::function<void(StreamFrame&&)> onFrame,
                                      std::function<void(SoundChunk&&)> onSound) override;

 private:
  std::string idOf(const ShareableWindow& window);

  std::shared_ptr<LinuxDesktop> desktop_;
  std::shared_ptr<KwinSession> session_;
  std::shared_ptr<KwinShots> shots_ = std::make_shared<KwinShots>();
};

}  // namespace qc
