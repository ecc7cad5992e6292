/*
 * Builds a platform whose six ports share one SimDesktop. Because they hold the same object, a
 * world reloaded or changed through one port is what the others see next, and it lives as long as
 * any of them.
 */
#include "platform/sim/sim_platform.h"

#include "platform/sim/sim_capture.h"
#include "platform/sim/sim_ports.h"
#include "platform/sim/sim_ui.h"

namespace qc {

std::unique_ptr<Platform> makeSimPlatform(const std::string& path) {
  auto desktop = std::make_shared<SimDesktop>(path);
  auto made = std::make_unique<Platform>();
  made->machine = std::make_unique<SimMachine>(desktop);
  made->accessibility = std::make_unique<SimAccessibility>(desktop);
  made->events = std::make_unique<SimEvents>(desktop);
  made->capture = std::make_unique<SimCapture>(desktop);
  made->workspace = std::make_unique<SimWorkspace>(desktop);
  made->ui = std::make_unique<SimUi>(desktop);
  return made;
}

}  // namespace qc
