#include "platform/linux/linux_platform.h"

#include "platform/linux/linux_machine.h"
#include "platform/linux/linux_ui.h"
#include "platform/linux/linux_workspace.h"

std::unique_ptr<Platform> makeLinuxPlatform() {
  auto made = std::make_unique<Platform>();
  made->machine = std::make_unique<LinuxMachine>();
  made->workspace = std::make_unique<LinuxWorkspace>();
  made->ui = std::make_unique<LinuxUi>();
  return made;
}
