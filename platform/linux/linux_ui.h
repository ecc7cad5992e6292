#pragma once
// Menu-bar mode on the Linux desktop. The tray icon (a StatusNotifierItem with its menu over
// D-Bus) and zenity alerts are not built yet: the main loop and its timers run, so agents are
// served on the socket, the status item's look is kept but not shown, and alerts go to standard
// error.

#include "platform/desktop_ui.h"
#include "platform/main_loop.h"

class LinuxUi : public DesktopUi {
 public:
  void run(std::function<void()> launched, std::function<void()> quitting) override;
  void quit() override { loop_.quit(); }
  void every(double seconds, std::function<void()> tick) override { loop_.every(seconds, std::move(tick)); }
  std::unique_ptr<StatusItem> statusItem() override;
  size_t alert(const Alert& alert) override;
  std::optional<std::string> pickFolder() override { return std::nullopt; }

 private:
  MainLoop loop_;
};
