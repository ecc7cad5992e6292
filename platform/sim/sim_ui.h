#pragma once
// The simulated status bar: a main loop with timers, the status item and its menu kept as data,
// and alerts answered from the desktop file's "answers". With a "ui" socket path in the file it
// serves the status item, the menu and the alerts there (one JSON reply line per request line).

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "platform/desktop_ui.h"
#include "platform/main_loop.h"
#include "platform/sim/sim_desktop.h"
#include "base/json_value.h"

namespace qc {

class SimUi : public DesktopUi {
 public:
  explicit SimUi(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}
  void run(std::function<void()> launched, std::function<void()> quitting) override;
  void quit() override { loop_.quit(); }
  void every(double seconds, std::function<void()> tick) override { loop_.every(seconds, std::move(tick)); }
  std::unique_ptr<StatusItem> statusItem() override;
  size_t alert(const Alert& alert) override;
  std::optional<std::string> pickFolder() override;

  // What the bar shows; touched only on the main loop.
  struct Bar {
    std::optional<StatusLook> look;  // nothing until the item shows something
    std::function<std::vector<MenuItem>()> build;
    std::vector<MenuItem> opened;  // the menu as it was last opened
    bool made = false;
  };

 private:
  struct Reply {
    Json json;
    bool thenQuit = false;
  };
  Reply answer(const std::string& line);
  void listen(const std::string& path);
  void serveClient(int fd);
  void stopListening();

  std::shared_ptr<SimDesktop> desktop_;
  MainLoop loop_;
  std::shared_ptr<Bar> bar_ = std::make_shared<Bar>();
  Json alerts_ = Json::array();
  std::function<void()> quitting_;

  std::string socketPath_;  // the "ui" socket this bar made, removed at the end
  Fd listener_;
  std::thread acceptor_;
  std::mutex clientsMutex_;
  std::set<int> clients_;
  std::vector<std::thread> clientThreads_;
};

}  // namespace qc
