/*
 * Joins a window's picture stream and its application's sound into one stream, with a shared lock
 * around both callbacks so that the receiver gets one delivery at a time.
 */
#include "platform/linux/sound/app_stream.h"

#include "base/failure.h"

namespace qc {

AppStream::AppStream(const ShareableWindow& window, const StreamOptions& options,
                     std::function<void(StreamFrame&&)> onFrame, std::function<void(SoundChunk&&)> onSound,
                     const Pictures& pictures)
    : onFrame_(std::move(onFrame)), onSound_(std::move(onSound)) {
  if (options.sound && onSound_) {
    if (window.pid <= 0)
      fail("the recording could not be started: the window's application is not known, so its sound cannot be found");
    sound_ = std::make_unique<PulseSound>(static_cast<pid_t>(window.pid), [this](SoundChunk&& chunk) {
      std::lock_guard lock(deliveries_);
      onSound_(std::move(chunk));
    });
  }
  pictures_ = pictures([this](StreamFrame&& frame) {
    std::lock_guard lock(deliveries_);
    onFrame_(std::move(frame));
  });
}

void AppStream::stop() {
  // deliveries_ is not held here: stopping the sound hands out what is left through the callback,
  // which takes that lock.
  if (pictures_) pictures_->stop();
  if (sound_) sound_->stop();
}

}  // namespace qc
