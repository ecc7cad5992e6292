#include "platform/linux/mutter/mutter_system.h"

#include <cmath>

#include "base/failure.h"

#include "platform/linux/mutter/mutter_capture.h"
#include "platform/linux/mutter/mutter_events.h"

namespace qc {

std::optional<SystemWindow> MutterSystem::windowOf(const WindowWanted& wanted) {
  if (wanted.frame.width < 1 || wanted.frame.height < 1) return std::nullopt;
  if (auto onXwayland = xwayland_->windowOf(wanted)) return onXwayland;
  SystemWindow window;
  window.pid = wanted.pid;
  window.outer = Rect{0, 0, wanted.frame.width, wanted.frame.height};
  window.title = wanted.title;
  window.dialog = wanted.dialog;
  const auto width = static_cast<int32_t>(std::lround(wanted.frame.width));
  const auto height = static_cast<int32_t>(std::lround(wanted.frame.height));
  bool measured = false;
  try {
    measured = kept_->use(wanted.pid, wanted.focused, width, height, [&](const VideoFrame& frame, ProperPlace at) {
      window.outer = Rect{0, 0, double(frame.cropWidth), double(frame.cropHeight)};
      ProperBox proper{at.x, at.y, width, height};
      // A window that counts its shadow in itself (GTK 3): the window proper is inside it.
      if (!wanted.relative)
        if (auto inside = properBoxIn(frame)) proper = *inside;
      window.margins = Margins{double(proper.x), double(frame.cropWidth - proper.x - proper.width), double(proper.y),
                               double(frame.cropHeight - proper.y - proper.height)};
    });
  } catch (const Failure&) {
    // No screen cast: the places stay the window's own, as the toolkit tells them.
  }
  if (wanted.relative) return window;
  // A GTK 3 window's shadow stays as it was while its surface keeps its size: what was measured
  // serves while no cast shows the window, so that its frame does not change with the focus.
  const Shadowed key{wanted.pid, width, height};
  std::lock_guard hold(lock_);
  if (measured) {
    if (shadows_.size() >= MOST_SHADOWS) shadows_.clear();
    shadows_[key] = window.margins;
  } else if (auto known = shadows_.find(key); known != shadows_.end()) {
    window.margins = known->second;
  }
  return window;
}

void MutterSystem::describe(Words& words) {
  words.accessibilityFix +=
      " Input goes through GNOME's remote desktop service (org.gnome.Mutter.RemoteDesktop), which the session must "
      "serve on its bus: run the helper inside the GNOME session. Keys, clicks and pictures reach the window that "
      "has the focus.";
  words.screenRecordingFix =
      "Pictures and recordings come from GNOME's screen cast service (org.gnome.Mutter.ScreenCast) through "
      "PipeWire: run the helper inside the GNOME session, with PipeWire running (pipewire and wireplumber).";
  words.screenRecordingRefused =
      "Screen Recording is not allowed for this program: GNOME's screen cast service (org.gnome.Mutter.ScreenCast) "
      "does not answer on the session bus; run the helper inside the GNOME session, with PipeWire running";
}

std::unique_ptr<Events> MutterSystem::makeEvents(std::shared_ptr<LinuxDesktop> desktop) {
  return std::make_unique<MutterEvents>(std::move(desktop), xwayland_);
}

std::unique_ptr<Capture> MutterSystem::makeCapture(std::shared_ptr<LinuxDesktop> desktop) {
  return std::make_unique<MutterCapture>(std::move(desktop), kept_);
}

}  // namespace qc
