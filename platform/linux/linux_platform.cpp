#include "platform/linux/linux_platform.h"

#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_capture.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_events.h"
#include "platform/linux/linux_machine.h"
#include "platform/linux/linux_ui.h"
#include "platform/linux/linux_workspace.h"

std::unique_ptr<Platform> makeLinuxPlatform() { return makeLinuxPlatform(std::make_shared<LinuxDesktop>()); }

std::unique_ptr<Platform> makeLinuxPlatform(std::shared_ptr<LinuxDesktop> desktop) {
  auto made = std::make_unique<Platform>();
  made->machine = std::make_unique<LinuxMachine>(desktop);
  made->accessibility = std::make_unique<LinuxAccessibility>(desktop);
  made->events = std::make_unique<LinuxEvents>(desktop);
  made->capture = std::make_unique<LinuxCapture>(desktop);
  made->workspace = std::make_unique<LinuxWorkspace>(desktop);
  made->ui = std::make_unique<LinuxUi>();
  return made;
}
