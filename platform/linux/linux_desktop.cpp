/*
 * Keeps what one request learns about the accessibility bus, the applications and the windows on
 * screen, so that repeated questions are answered from memory. Answers are filled in at first use
 * and dropped by refresh(), which has to run between requests or old facts are served.
 * shownWindow() joins the two sides: it gathers what the bus tells of an accessible window and
 * lets the window system find the match. lock_ guards the kept answers and is not recursive, so a
 * method holding it must not call another that takes it.
 */
#include "platform/linux/linux_desktop.h"

#include <atspi/atspi-constants.h>

namespace qc {

LinuxDesktop::LinuxDesktop(std::unique_ptr<WindowSystem> system) : system_(std::move(system)) {
  // The accessibility bus's address as the session announces it, like the toolkits find it.
  bus.addressOnDisplay = [this]() -> std::optional<std::string> {
    // system_ is read at each call, so a window system given later through use() is the one asked.
    return system_ ? system_->accessibilityBus() : std::nullopt;
  };
}

void LinuxDesktop::use(std::unique_ptr<WindowSystem> system) { system_ = std::move(system); }

void LinuxDesktop::refresh() {
  std::lock_guard hold(lock_);
  // woken_ is left out here: an application woken in an earlier request is not asked again.
  trusted_.reset();
  apps_.reset();
  running_.reset();
  shown_.clear();
  tree.forget();
  bus.forget();
}

std::optional<bool> LinuxDesktop::trust() {
  std::lock_guard hold(lock_);
  if (trusted_) return *trusted_;
  const bool allowed = bus.answers() && bus.toolkitEnabled();
  // A bus that did not answer in time (a busy machine) tells nothing; it is asked again next time.
  if (!allowed && bus.ranOutOfTime()) return std::nullopt;
  // A definite no is kept as well as a yes, until refresh().
  trusted_ = allowed;
  return allowed;
}

// An answer that did not come in time counts as no here; trust() tells the two apart.
bool LinuxDesktop::trusted() { return trust().value_or(false); }

std::vector<BusApp> LinuxDesktop::busApps() {
  // Held through the bus calls too, so a second thread waits and then gets the kept list.
  std::lock_guard hold(lock_);
  if (apps_) return *apps_;
  std::vector<BusApp> found;
  std::vector<std::string> names = bus.applications();
  std::vector<Call> calls;
  found.reserve(names.size());
  for (const auto& name : names) found.push_back({name, bus.pidOf(name), "", "", ""});
  // A string property of the application object, into `into`.
  auto property = [](const BusApp& app, const char* interface, const char* name, std::string& into) {
    return Call{Ref{app.bus, ROOT_PATH},
                "org.freedesktop.DBus.Properties",
                "Get",
                owned(g_variant_new("(ss)", interface, name)),
                "(v)",
                [&into](GVariant* reply, AxError) {
                  // A failed call leaves the string empty, and the application stays in the list.
                  if (!reply) return;
                  GVariant* boxed = nullptr;
                  g_variant_get(reply, "(v)", &boxed);
                  if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING)) into = g_variant_get_string(boxed, nullptr);
                  g_variant_unref(boxed);
                }};
  };
  // The calls keep references to the strings inside `found`, so nothing may be added to it from
  // here until they have run.
  for (BusApp& app : found) {
    calls.push_back(property(app, "org.a11y.atspi.Accessible", "Name", app.name));
    calls.push_back(property(app, "org.a11y.atspi.Application", "ToolkitName", app.toolkit));
    calls.push_back(property(app, "org.a11y.atspi.Application", "Version", app.version));
  }
  bus.run(calls, 1.0);
  // Goes by the toolkit names that the run above filled in.
  wakeChromium(found);
  apps_ = std::move(found);
  return *apps_;
}

void LinuxDesktop::wakeChromium(const std::vector<BusApp>& apps) {
  std::vector<Call> calls;
  std::set<std::string> present;
  for (const BusApp& app : apps) {
    // Noted before the skip below, so an application that needs no waking now still counts as
    // present and keeps its entry in woken_.
    present.insert(app.bus);
    // insert() gives false for a bus name already there, which limits the waking to one per name.
    if (app.toolkit != "Chromium" || !woken_.insert(app.bus).second) continue;
    calls.push_back(Call{Ref{app.bus, ROOT_PATH}, "org.a11y.atspi.Accessible", "GetAttributes", nullptr, "(a{ss})",
                         [](GVariant*, AxError) {}});
  }
  // Bus names are never given twice: those of applications gone are forgotten.
  std::erase_if(woken_, [&](const std::string& bus) { return !present.count(bus); });
  if (!calls.empty()) bus.run(calls, 1.0);
}

std::vector<RunningApp> LinuxDesktop::running(const std::function<std::vector<RunningApp>()>& find) {
  {
    std::lock_guard hold(lock_);
    if (running_) return *running_;
  }
  // Run without the lock, so `find` may itself call methods that take it, such as busApps().
  auto found = find();
  std::lock_guard hold(lock_);
  running_ = found;
  return found;
}

std::string LinuxDesktop::busOf(int32_t pid) {
  if (pid <= 0) return "";
  for (const BusApp& app : busApps())
    if (app.pid == pid) return app.bus;
  return "";
}

bool LinuxDesktop::windowRelative(const std::string& busName) {
  // The dot matters: "4.8.3" matches, while "3.24" and "40.1" do not. An application not on the
  // list counts as not relative.
  for (const BusApp& app : busApps())
    if (app.bus == busName) return app.toolkit == "GTK" && app.version.rfind("4.", 0) == 0;
  return false;
}

Ref LinuxDesktop::windowOf(const Ref& ref) {
  Ref at = ref;
  // Far deeper than any real window's tree; a parent loop ends here too.
  for (int depth = 0; depth < 256 && !at.empty() && at.path != ROOT_PATH; ++depth) {
    const Node& node = tree.node(at, BASICS);
    if (!node.basics.ok()) return {};
    // A window is an object with a window role directly below the application's root. One with
    // such a role deeper in the tree is passed over and the walk goes on up; reaching the root
    // without a match gives an empty Ref.
    if (node.basics.value.parent.path == ROOT_PATH && isWindowRole(node.basics.value.role)) return at;
    at = node.basics.value.parent;
  }
  return {};
}

std::optional<SystemWindow> LinuxDesktop::shownWindow(const Ref& window) {
  if (!system_ || window.empty()) return std::nullopt;
  {
    std::lock_guard hold(lock_);
    if (auto known = shown_.find(window); known != shown_.end()) return known->second;
  }
  // The lock is released by now, because windowRelative() takes it through busApps(). What the bus
  // cannot tell stays at its default in `wanted`.
  WindowWanted wanted;
  wanted.pid = bus.pidOf(window.bus);
  wanted.relative = windowRelative(window.bus);
  const Node& node = tree.node(window, BASICS | EXTENTS);
  if (node.basics.ok()) {
    wanted.title = node.basics.value.name;
    const uint32_t role = node.basics.value.role;
    wanted.dialog = isDialogRole(role) || has(node.basics.value.states, ATSPI_STATE_MODAL);
    wanted.focused = has(node.basics.value.states, ATSPI_STATE_ACTIVE);
  }
  if (node.extents.ok()) {
    const Extents& e = node.extents.value;
    wanted.frame = Rect{double(e.x), double(e.y), double(e.width), double(e.height)};
  }
  std::optional<SystemWindow> found = system_->windowOf(wanted);
  // A window not shown yet may be soon: only what was found is kept.
  std::lock_guard hold(lock_);
  if (found) shown_[window] = found;
  return found;
}

}  // namespace qc
