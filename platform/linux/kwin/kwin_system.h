#pragma once
// Wayland sessions of KWin: windows, their processes and places come from a KWin script
// (kwin_windows.h), input goes through KWin's fake input (kwin_input.h), pictures are KWin's
// screenshots of one window (kwin_shots.h), so covering windows do not show in them. KWin lets a
// program use its fake input and screenshots once a desktop file names the program's executable
// (kwin_trust.h); the helper writes its own at the first use.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/kwin/kwin_windows.h"
#include "platform/linux/window_system.h"

namespace qc {

// What the KWin family's ports share: the window list and the numbers that stand for KWin's
// window ids (UUIDs) in the ports' windows.
class KwinSession {
 public:
  // The windows KWin shows, as the family's windows. Throws Failure(`failure` + why).
  std::vector<SystemWindow> windows(const std::string& failure);
  std::vector<KwinWindow> kwinWindows(const std::string& failure) { return script_.list(failure); }
  void activate(const std::string& id, const std::string& failure) { script_.activate(id, failure); }
  // KWin's id of a number given out by windows(); empty when none was.
  std::string idOf(uint64_t number);

 private:
  KwinWindows script_;
  std::mutex lock_;
  std::map<std::string, uint64_t> numbers_;
  std::map<uint64_t, std::string> ids_;
};

class KwinSystem : public WindowSystem {
 public:
  // The name KWin owns on the session bus.
  static constexpr const char* BUS_NAME = "org.kde.KWin";

  KwinSystem() : session_(std::make_shared<KwinSession>()) {}
  const char* name() const override { return "kwin"; }
  std::vector<SystemWindow> windows() override;
  std::optional<SystemWindow> windowOf(const WindowWanted& wanted) override;
  // Surfaces' places are known here: a toolkit's point is its surface's corner plus the point.
  bool surfacePoints() const override { return true; }
  void describe(Words& words) override;
  std::unique_ptr<Events> makeEvents(std::shared_ptr<LinuxDesktop> desktop) override;
  std::unique_ptr<Capture> makeCapture(std::shared_ptr<LinuxDesktop> desktop) override;

 private:
  std::shared_ptr<KwinSession> session_;
};

}  // namespace qc
