#pragma once
#include <memory>

#include "platform/platform.h"

// The real desktop this program runs on.
std::unique_ptr<Platform> makeLinuxPlatform();
