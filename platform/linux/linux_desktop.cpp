#include "platform/linux/linux_desktop.h"


LinuxDesktop::LinuxDesktop() {
  // The accessibility bus's address as the display announces it, like the toolkits find it.
  bus.addressOnDisplay = [this]() -> std::optional<std::string> {
    auto held = display.hold();
    xcb_connection_t* c = display.connection();
    if (!c) return std::nullopt;
    return display.text(display.root(), display.atom("AT_SPI_BUS"));
  };
}

void LinuxDesktop::refresh() {
  std::lock_guard hold(lock_);
  trusted_.reset();
  apps_.reset();
  running_.reset();
  tree.forget();
  bus.forget();
}

bool LinuxDesktop::trusted() {
  std::lock_guard hold(lock_);
  if (!trusted_) trusted_ = bus.answers() && bus.toolkitEnabled();
  return *trusted_;
}

std::vector<BusApp> LinuxDesktop::busApps() {
  std::lock_guard hold(lock_);
  if (apps_) return *apps_;
  std::vector<BusApp> found;
  std::vector<std::string> names = bus.applications();
  std::vector<Call> calls;
  found.reserve(names.size());
  for (const auto& name : names) found.push_back({name, bus.pidOf(name), ""});
  for (BusApp& app : found) {
    calls.push_back({Ref{app.bus, ROOT_PATH}, "org.freedesktop.DBus.Properties", "Get",
                     owned(g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name")), "(v)",
                     [&app](GVariant* reply, AxError) {
                       if (!reply) return;
                       GVariant* boxed = nullptr;
                       g_variant_get(reply, "(v)", &boxed);
                       if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING)) app.name = g_variant_get_string(boxed, nullptr);
                       g_variant_unref(boxed);
                     }});
  }
  bus.run(calls, 1.0);
  apps_ = std::move(found);
  return *apps_;
}

std::vector<RunningApp> LinuxDesktop::running(const std::function<std::vector<RunningApp>()>& find) {
  {
    std::lock_guard hold(lock_);
    if (running_) return *running_;
  }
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
