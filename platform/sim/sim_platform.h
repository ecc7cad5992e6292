#pragma once
#include <memory>
#include <string>

#include "platform/platform.h"

namespace qc {

// The simulated desktop described by the JSON file at `path`.
std::unique_ptr<Platform> makeSimPlatform(const std::string& path);

}  // namespace qc
