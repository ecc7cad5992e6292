/*
 * Turns the windows KWin reports through its script into the numbered windows the rest of the
 * program works with, and builds the event and capture ports for KWin sessions. A session object
 * holds the script runner and a two-way map between KWin's text ids and the numbers. Listing fills
 * the map, and a later look-up turns a number back into KWin's id, so a number means something
 * only after a listing has given it out. The system and both ports it makes share one session.
 */
#include "platform/linux/kwin/kwin_system.h"

#include "base/failure.h"
#include "platform/linux/kwin/kwin_capture.h"
#include "platform/linux/kwin/kwin_events.h"
#include "platform/linux/wayland/placed_windows.h"

namespace qc {

std::vector<SystemWindow> KwinSession::windows(const std::string& failure) {
  std::vector<SystemWindow> out;
  for (const KwinWindow& window : script_.list(failure)) {
    // Skipped before numbering: a window that has been minimized at each listing so far has no
    // number yet.
    if (window.minimized) continue;
    SystemWindow shown;
    {
      // Taken for each window, after the script has reported, so idOf() does not wait behind a
      // slow answer from KWin.
      std::lock_guard hold(lock_);
      // The size is read before the insertion: the first id gets 1, the next new one 2, and 0 is
      // not given out. Nothing here erases entries, so a known window keeps its number and no
      // number is used twice.
      auto [at, added] = numbers_.try_emplace(window.id, numbers_.size() + 1);
      if (added) ids_[at->second] = window.id;
      shown.id = at->second;
    }
    shown.pid = window.pid;
    // The surface: a toolkit's points start at its corner (its shadow's, when it draws one).
    shown.outer = window.buffer;
    shown.title = window.caption;
    shown.appId = window.appClass;
    // The script counts dialogs as normal, so they are not pop-ups here.
    shown.popup = !window.normal;
    out.push_back(std::move(shown));
  }
  return out;
}

std::string KwinSession::idOf(uint64_t number) {
  std::lock_guard hold(lock_);
  auto found = ids_.find(number);
  // A copy is returned, since the lock that guards the map ends with this call.
  return found == ids_.end() ? std::string() : found->second;
}

std::vector<SystemWindow> KwinSystem::windows() { return session_->windows("the windows could not be listed: "); }

std::optional<SystemWindow> KwinSystem::windowOf(const WindowWanted& wanted) {
  try {
    return bestWindow(windows(), wanted);
  } catch (const Failure&) {
    return std::nullopt;  // KWin's scripting does not answer: no window is known to be shown
  }
}

void KwinSystem::describe(Words& words) {
  // Appended, so the text already there stays; the two screen recording texts below are replaced
  // whole.
  words.accessibilityFix +=
      " Input goes through KWin's fake input (org_kde_kwin_fake_input), which KWin offers to programs its desktop "
      "file lists: the helper writes quorvane-control-kwin.desktop into your applications folder and runs "
      "kbuildsycoca5 (libkf5service-bin); if KWin still refuses, log in again.";
  words.screenRecordingFix =
      "Pictures and recordings come from KWin's window screenshots (org.kde.KWin.ScreenShot2), which KWin allows to "
      "programs its desktop file lists: the helper writes quorvane-control-kwin.desktop into your applications "
      "folder and runs kbuildsycoca5; if KWin still refuses, log in again.";
  words.screenRecordingRefused =
      "Screen Recording is not allowed for this program: KWin does not let it picture windows "
      "(org.kde.KWin.ScreenShot2); its desktop file quorvane-control-kwin.desktop in the applications folder lets it "
      "once KDE's service cache is rebuilt (kbuildsycoca5), and if KWin still refuses, log in again";
}

std::unique_ptr<Events> KwinSystem::makeEvents(std::shared_ptr<LinuxDesktop> desktop) {
  // The port gets this same session, so a number from windows() can be turned back into KWin's id
  // there.
  return std::make_unique<KwinEvents>(std::move(desktop), session_);
}

std::unique_ptr<Capture> KwinSystem::makeCapture(std::shared_ptr<LinuxDesktop> desktop) {
  return std::make_unique<KwinCapture>(std::move(desktop), session_);
}

}  // namespace qc
