#include "platform/linux/linux_ui.h"

#include <glib-unix.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "platform/linux/dbus/glib_loop.h"
#include "platform/linux/tray/tray_item.h"
#include "platform/linux/tray/zenity.h"

namespace qc {

namespace {
// The look and menu kept where no tray can be reached, so the application still serves agents.
class KeptStatusItem : public StatusItem {
 public:
  void show(const StatusLook& look) override { look_ = look; }
  void menu(std::function<std::vector<MenuItem>()> build) override { build_ = std::move(build); }

 private:
  StatusLook look_;
  std::function<std::vector<MenuItem>()> build_;
};

gboolean quitSignal(gpointer self) {
  auto* asked = static_cast<std::function<void()>*>(self);
  if (*asked) (*asked)();
  return G_SOURCE_CONTINUE;
}
}  // namespace

LinuxUi::LinuxUi() : loop_(g_main_loop_new(nullptr, FALSE)) {}

LinuxUi::~LinuxUi() { g_main_loop_unref(loop_); }

void LinuxUi::run(std::function<void()> launched, std::function<void()> quitting) {
  quitAsked_ = std::move(quitting);
  const guint term = g_unix_signal_add(SIGTERM, quitSignal, &quitAsked_);
  const guint interrupt = g_unix_signal_add(SIGINT, quitSignal, &quitAsked_);
  idle(std::move(launched));
  if (!quitting_) g_main_loop_run(loop_);
  g_source_remove(term);
  g_source_remove(interrupt);
  // Replies and signals still queued (the answer to the click that quit) go out before the end.
  if (bus_) g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

void LinuxUi::quit() {
  quitting_ = true;
  g_main_loop_quit(loop_);
  // A quit asked from another thread just before the loop starts running is not lost: the loop
  // ends again at its first turn.
  g_idle_add(
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
}

void LinuxUi::every(double seconds, std::function<void()> tick) { everyOnLoop(seconds, std::move(tick)); }

std::unique_ptr<StatusItem> LinuxUi::statusItem() {
  GError* raw = nullptr;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!bus_) {
    std::fprintf(stderr, "no session bus (%s): the status item is not shown, agents are still served on the socket\n",
                 error ? error->message : "unknown error");
    return std::make_unique<KeptStatusItem>();
  }
  // The connection stays when the bus goes away, so a quit is never forced by the tray's bus.
  g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
  try {
    return std::make_unique<TrayItem>(bus_.get(), program_invocation_short_name);
  } catch (const std::runtime_error& failure) {
    std::fprintf(stderr, "the status item cannot be put on the session bus (%s); agents are still served\n",
                 failure.what());
    return std::make_unique<KeptStatusItem>();
  }
}

size_t LinuxUi::alert(const Alert& alert) { return zenityAlert(alert); }

std::optional<std::string> LinuxUi::pickFolder() { return zenityFolder(); }

}  // namespace qc
