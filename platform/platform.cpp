#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/linux/linux_platform.h"
#include "platform/sim/sim_platform.h"
#include "base/failure.h"

namespace qc {

namespace {
std::unique_ptr<Platform> chosen;

template <class Port>
Port& present(const std::unique_ptr<Port>& port) {
  if (!port) fail("this desktop cannot do that yet");
  return *port;
}
}  // namespace

void choosePlatform() {
  // Threads read `chosen` without a lock: it may only be set before any of them starts.
  if (chosen) {
    std::fprintf(stderr, "the desktop was chosen twice; main chooses it once, before any other thread\n");
    std::abort();
  }
  const char* file = std::getenv("QUORVANE_CONTROL_DESKTOP");
  if (file && *file)
    chosen = makeSimPlatform(file);
  else
    chosen = makeLinuxPlatform();
}

void usePlatform(std::unique_ptr<Platform> platform) { chosen = std::move(platform); }

Platform& platform() {
  // Choosing here, on whichever thread asks first, would race with the threads asking next.
  if (!chosen) {
    std::fprintf(stderr, "the desktop was used before main chose it\n");
    std::abort();
  }
  return *chosen;
}

Machine& machine() { return present(platform().machine); }
Accessibility& accessibility() { return present(platform().accessibility); }
Events& events() { return present(platform().events); }
Capture& capture() { return present(platform().capture); }
Workspace& workspace() { return present(platform().workspace); }
DesktopUi& ui() { return present(platform().ui); }

std::optional<RunningApp> running(const std::string& id) {
  for (auto& app : workspace().running())
    if (app.id && *app.id == id && !app.terminated) return app;
  return std::nullopt;
}

}  // namespace qc
