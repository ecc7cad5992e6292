#pragma once
// The simulated desktop the request fuzz targets work on: its file, the home folder, recordings
// and support folder all in the scratch folder, and few recordings kept.

#include <stdlib.h>

#include <string>

#include "fuzz/support/scratch.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "process/globals.h"

namespace qc {

inline void useSimDesktop(std::string_view json) {
  ::setenv("HOME", scratch().c_str(), 1);
  RECORDINGS = scratch() + "/recordings";
  SUPPORT = scratch() + "/support";
  KEPT_BYTES = 4 << 20;
  std::string desktop = scratch() + "/desktop.json";
  put(desktop, json);
  usePlatform(makeSimPlatform(desktop));
}

}  // namespace qc
