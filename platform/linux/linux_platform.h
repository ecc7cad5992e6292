#pragma once
#include <memory>

#include "platform/platform.h"

class LinuxDesktop;

// The real desktop this program runs on.
std::unique_ptr<Platform> makeLinuxPlatform();
// The same over a desktop state the caller keeps a hold of (tests and benchmarks look into it).
std::unique_ptr<Platform> makeLinuxPlatform(std::shared_ptr<LinuxDesktop> desktop);
