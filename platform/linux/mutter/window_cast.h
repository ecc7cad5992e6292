#pragma once
// A screen cast of the window that has the focus, from mutter's ScreenCast into PipeWire: a
// ScreenCast session of its own with one RecordWindow stream (no pointer drawn), started at once
// and stopped when it goes. mutter renders the window by itself, so what covers it does not show.
//
// A window stream's frames hold the window's surface at their top left (its client-side shadow
// included), in the same points its toolkit tells the accessibility bus; the compositor's crop is
// the window proper inside it.
//
// Threads: frames reach `onFrame` on the PipeWire stream's thread.

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/mutter/mutter_bus.h"
#include "platform/linux/pipewire/pw_video.h"

namespace qc {

class WindowCast {
 public:
  // Throws what went wrong, in words that say what to do ("the window could not be captured: …").
  explicit WindowCast(std::function<void(const VideoFrame&)> onFrame);
  ~WindowCast();
  WindowCast(const WindowCast&) = delete;
  WindowCast& operator=(const WindowCast&) = delete;

  // Whether the screen-cast service answers on the session bus.
  static bool offered();
  // Waits for the first frame; throws when none comes in time.
  void awaitFirst();
  // Whether the compositor ended the cast (its window closed) or its stream failed.
  bool ended() const { return video_->ended(); }

 private:
  MutterBus bus_;
  std::string session_;
  std::unique_ptr<PipeWireVideo> video_;
};

}  // namespace qc
