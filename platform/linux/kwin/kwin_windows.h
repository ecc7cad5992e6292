#pragma once
// KWin's windows, their processes, ids and places, learnt through a KWin script: the helper loads a
// small script into KWin (org.kde.kwin.Scripting), which reports every window back to a D-Bus object
// the helper serves for that moment, and can make one window the active one.
//
// Threading: any thread; calls are serialised inside, each on a main context of its own.

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/geometry.h"

namespace qc {

struct KwinWindow {
  std::string id;  // KWin's internalId, a UUID in braces
  int32_t pid = 0;
  std::string appClass;  // resourceClass
  std::string caption;
  Rect buffer;  // the window's surface on the screen, a toolkit's shadow included
  Rect frame;   // the window a person sees
  bool active = false;
  bool minimized = false;
  bool normal = true;  // an ordinary window, not a menu, tooltip or panel
};

// The windows of the script's report (a JSON array).
std::vector<KwinWindow> kwinWindows(const nlohmann::json& report);
// The script's text: reports to `service` at the helper's object, and activates the window whose
// id is `activate` (none when empty).
std::string kwinScript(const std::string& service, const std::string& activate);

class KwinWindows {
 public:
  // The windows KWin shows; throws Failure(`failure` + why).
  std::vector<KwinWindow> list(const std::string& failure);
  // Makes the window active (raised, with the keyboard); throws Failure(`failure` + why).
  void activate(const std::string& id, const std::string& failure);

 private:
  std::vector<KwinWindow> run(const std::string& activate, const std::string& failure);
  std::mutex lock_;
  uint64_t runs_ = 0;
};

}  // namespace qc
