/*
 * Puts together the Linux platform: finds out which window system the session runs on, then builds
 * each port over one shared LinuxDesktop. The choice is made first, because the input and capture
 * ports come from the window system and the others are the same everywhere. An environment
 * variable can force the choice; otherwise the environment and the session bus decide, with X11 as
 * the last resort.
 */
#include "platform/linux/linux_platform.h"

#include <cstdlib>
#include <string>

#include "platform/linux/dbus/glib_handles.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_machine.h"
#include "platform/linux/linux_ui.h"
#include "platform/linux/linux_workspace.h"
#include "platform/linux/kwin/kwin_system.h"
#include "platform/linux/mutter/mutter_system.h"
#include "platform/linux/wlroots/wlroots_system.h"
#include "platform/linux/x11/x11_system.h"

namespace qc {

namespace {
// Unset and empty read the same, as an empty string; a std::string must not be built from the null
// that getenv gives.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Whether a name has an owner on the session bus (one round trip; false without a bus).
bool onSessionBus(const char* name) {
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // Waits two seconds at most. An error or a timeout gives no reply, so `owned` stays FALSE and
  // the name counts as absent.
  VariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                               G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error));
  g_clear_error(&error);
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}
}  // namespace

std::unique_ptr<WindowSystem> chooseWindowSystem() {
  // Compared exactly; a value that matches none of the four names is ignored and the session is
  // examined as usual.
  const std::string asked = variable("QUORVANE_WINDOW_SYSTEM");
  if (asked == "mutter") return std::make_unique<MutterSystem>();
  if (asked == "x11") return std::make_unique<X11System>();
  if (asked == "kwin") return std::make_unique<KwinSystem>();
  if (asked == "wlroots")
    return std::make_unique<WlrootsSystem>(SwayIpc::fromEnvironment().value_or(SwayIpc(variable("SWAYSOCK"))));
  // Either sign is enough: with WAYLAND_DISPLAY set and XDG_SESSION_TYPE missing, the session
  // still counts as Wayland.
  const bool wayland = !variable("WAYLAND_DISPLAY").empty() || variable("XDG_SESSION_TYPE") == "wayland";
  if (wayland) {
    // Each Wayland family is known by what its compositor serves on the session bus.
    if (onSessionBus(MutterSystem::BUS_NAME)) return std::make_unique<MutterSystem>();
    if (onSessionBus(KwinSystem::BUS_NAME)) return std::make_unique<KwinSystem>();
    // wlroots compositors are known by sway's IPC socket, which their windows are found through.
    if (auto sway = SwayIpc::fromEnvironment()) return std::make_unique<WlrootsSystem>(std::move(*sway));
  }
  // X11 sessions, and Xwayland's windows where no Wayland family fits.
  return std::make_unique<X11System>();
}

std::unique_ptr<Platform> makeLinuxPlatform() { return makeLinuxPlatform(std::make_shared<LinuxDesktop>()); }

std::unique_ptr<Platform> makeLinuxPlatform(const std::shared_ptr<LinuxDesktop>& desktop) {
  // Has to come before the ports: LinuxMachine asks the window system for its words while it is
  // being made, and the next line dereferences it. A system the caller already set is kept.
  if (!desktop->system()) desktop->use(chooseWindowSystem());
  WindowSystem& system = *desktop->system();
  auto made = std::make_unique<Platform>();
  // The ports that take the desktop share its ownership, so it lives as long as they do, even when
  // the caller lets go of it.
  made->machine = std::make_unique<LinuxMachine>(desktop);
  made->accessibility = std::make_unique<LinuxAccessibility>(desktop);
  made->events = system.makeEvents(desktop);
  made->capture = system.makeCapture(desktop);
  made->workspace = std::make_unique<LinuxWorkspace>(desktop);
  made->ui = std::make_unique<LinuxUi>();
  return made;
}

}  // namespace qc
