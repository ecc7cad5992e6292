#pragma once
// What requests learnt of each application's window (which window, its frame, its title), used
// again while the platform says nothing about the desktop's windows changed; on any doubt it is
// found anew. One per process (knownWindows()); its calls are serialised by its own lock, so it
// is safe from any thread, though requests use it from `work` only.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "access/target.h"
#include "platform/platform.h"

namespace qc {

class KnownWindows {
 public:
  // The app's target as last learnt, while its process runs and the desktop's windows stayed as
  // they were (one round trip); nothing otherwise, and then what was learnt is forgotten.
  std::optional<Target> kept(const std::string& id);
  // The running app as last learnt for this id, without asking anyone: its name does not change.
  std::optional<RunningApp> app(const std::string& id);
  // Keeps what a lookup found, with the windows' state read before it began.
  void keep(const RunningApp& app, const Target& found, uint64_t state);
  // The window's title: kept with the window while it holds (a title change counts as a change of
  // the windows, see Accessibility::watchTitle), else read from the application. Nothing when the
  // window no longer answers: it went since it was found (a dialog closing between the two reads).
  std::optional<std::string> title(const Target& found);
  // Forgets what was learnt for `id`, so the next lookup finds its window anew.
  void forget(const std::string& id);

 private:
  struct Known {
    RunningApp app;
    Target target;
    uint64_t state = 0;
    std::optional<std::string> title;
  };
  // Forgets everything when the platform is not the one it was learnt from.
  void samePlatform();
  // The entry for `id`, after samePlatform().
  Known* entry(const std::string& id);

  std::mutex lock_;
  const Platform* learntFrom_ = nullptr;  // compared only, never used
  std::unordered_map<std::string, Known> known_;
};

KnownWindows& knownWindows();

}  // namespace qc
