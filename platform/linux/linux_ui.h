#pragma once
// Menu-bar mode on the Linux desktop: the GLib main loop on the main thread, the status item as a
// StatusNotifierItem in the tray (over the session bus), alerts and the folder picker as zenity
// dialogs. SIGTERM and SIGINT ask the application to quit as its Quit item does.

#include <gio/gio.h>

#include <atomic>
#include <functional>

#include "platform/desktop_ui.h"
#include "platform/linux/dbus/glib_handles.h"

namespace qc {

class LinuxUi : public DesktopUi {
 public:
  LinuxUi();
  ~LinuxUi() override;
  LinuxUi(const LinuxUi&) = delete;
  LinuxUi& operator=(const LinuxUi&) = delete;

  void run(std::function<void()> launched, std::function<void()> quitting) override;
  void quit() override;
  void every(double seconds, std::function<void()> tick) override;
  std::unique_ptr<StatusItem> statusItem() override;
  size_t alert(const Alert& alert) override;
  std::optional<std::string> pickFolder() override;

 private:
  GMainLoop* loop_;
  std::atomic<bool> quitting_{false};
  std::function<void()> quitAsked_;
  GObjectPtr<GDBusConnection> bus_;  // once a status item is put up
};

}  // namespace qc
