/*
 * Answers what the program needs of a sway session: its windows, the wording of its permission
 * messages, and the makers of input and capture. Windows are read afresh from sway at each
 * request, with nothing kept in between.
 */
#include "platform/linux/wlroots/wlroots_system.h"

#include "base/failure.h"
#include "platform/linux/wayland/placed_windows.h"
#include "platform/linux/wlroots/wlr_capture.h"
#include "platform/linux/wlroots/wlr_events.h"

namespace qc {

// Windows that sway reports as not visible are left out. The outer box is the content's surface,
// so sway's own border is not part of it. A failed request throws.
std::vector<SystemWindow> WlrootsSystem::windows() {
  std::vector<SystemWindow> out;
  for (const SwayWindow& window : ipc_.windows("the windows could not be listed: ")) {
    if (!window.visible) continue;
    SystemWindow shown;
    shown.id = static_cast<uint64_t>(window.id);
    shown.pid = window.pid;
    shown.outer = window.surface;
    shown.title = window.title;
    shown.appId = window.appId;
    out.push_back(std::move(shown));
  }
  return out;
}

// Picks the best match among the visible windows, so a hidden one is never found.
std::optional<SystemWindow> WlrootsSystem::windowOf(const WindowWanted& wanted) {
  try {
    return bestWindow(windows(), wanted);
  } catch (const Failure&) {
    return std::nullopt;  // sway has gone: no window is shown
  }
}

void WlrootsSystem::describe(Words& words) {
  // Added to the advice already there, while the screen recording texts below replace theirs.
  words.accessibilityFix +=
      " Input goes through the compositor's virtual pointer and keyboard (wlroots' zwlr_virtual_pointer_manager_v1 "
      "and zwp_virtual_keyboard_manager_v1), and windows are found through sway's IPC socket (SWAYSOCK): run the "
      "helper inside the sway session.";
  words.screenRecordingFix =
      "Pictures and recordings are copies of the window's area of the screen (wlroots' zwlr_screencopy_manager_v1): "
      "run the helper inside the sway session. A window covered by another shows the other where it is covered.";
  words.screenRecordingRefused =
      "Screen Recording is not allowed for this program: the compositor offers it no screen copy "
      "(zwlr_screencopy_manager_v1); run the helper inside the sway session";
}

// The events get their own copy of the IPC object, which holds no open connection, just the socket
// and the deadline.
std::unique_ptr<Events> WlrootsSystem::makeEvents(std::shared_ptr<LinuxDesktop> desktop) {
  return std::make_unique<WlrEvents>(std::move(desktop), ipc_);
}

std::unique_ptr<Capture> WlrootsSystem::makeCapture(std::shared_ptr<LinuxDesktop> desktop) {
  return std::make_unique<WlrCapture>(std::move(desktop));
}

}  // namespace qc
