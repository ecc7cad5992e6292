#pragma once
// A window's pictures and, when asked, its application's sound, as one stream: what every window
// system's recording is. Pictures come from the family's own stream, sound from the sound server
// (pulse_sound.h); the two come from threads of their own and never deliver at the same time.

#include <functional>
#include <memory>
#include <mutex>

#include "platform/capture.h"
#include "platform/linux/sound/pulse_sound.h"

namespace qc {

class AppStream : public FrameStream {
 public:
  // Makes the family's picture stream, which delivers to the function it is given.
  using Pictures = std::function<std::unique_ptr<FrameStream>(std::function<void(StreamFrame&&)>)>;

  // Sound first: a desktop without a sound server fails the start before any picture is taken.
  AppStream(const ShareableWindow& window, const StreamOptions& options, std::function<void(StreamFrame&&)> onFrame,
            std::function<void(SoundChunk&&)> onSound, const Pictures& pictures);
  ~AppStream() override { stop(); }

  void stop() override;
  bool carriesTheAppsSound() const override { return sound_ != nullptr; }

 private:
  std::function<void(StreamFrame&&)> onFrame_;
  std::function<void(SoundChunk&&)> onSound_;
  std::mutex deliveries_;
  std::unique_ptr<PulseSound> sound_;
  std::unique_ptr<FrameStream> pictures_;
};

}  // namespace qc
