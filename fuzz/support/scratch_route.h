#pragma once
// One connection route per fuzzing process, its bundle and support folder in the scratch folder.

#include "fuzz/support/scratch.h"
#include "route/route.h"

namespace qc {

inline Route& scratchRoute() {
  static Route* const made = new Route(scratch() + "/Fuzz.app/Contents", scratch() + "/support");
  return *made;
}

}  // namespace qc
