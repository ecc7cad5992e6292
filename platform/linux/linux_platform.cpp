#include "platform/linux/linux_platform.h"

#include "platform/linux/linux_machine.h"

std::unique_ptr<Platform> makeLinuxPlatform() {
  auto made = std::make_unique<Platform>();
  made->machine = std::make_unique<LinuxMachine>();
  return made;
}
