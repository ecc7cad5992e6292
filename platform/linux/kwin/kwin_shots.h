#pragma once
// Pictures of one KWin window through org.kde.KWin.ScreenShot2 CaptureWindow: KWin renders the
// window alone (covering windows do not show) and writes its raw pixels into a pipe of ours. The
// interface answers only programs whose desktop file lists it (kwin_trust.h).
//
// Threading: any thread; each call is a D-Bus call of its own.

#include <atomic>
#include <functional>
#include <string>

#include "media/picture.h"

namespace qc {

class KwinShots {
 public:
  // The window with KWin's id `id` (its surface: a toolkit's shadow included), in Bgrx. Throws
  // Failure(`failure` + why); when KWin refuses the helper, writes the helper's desktop file once
  // and asks again.
  Picture window(const std::string& id, const std::string& failure);
  // Whether KWin lets the helper picture windows (asked with an id of no window), having written
  // the helper's desktop file once when it did not.
  bool allowed();

 private:
  // Writes the desktop file once and tries `again` until KWin lets the helper in; false when the
  // file was written before or cannot be.
  bool trust(const std::function<bool()>& again, std::string& why);
  std::atomic<bool> trusted_ = false;  // the desktop file was written by this helper
};

}  // namespace qc
