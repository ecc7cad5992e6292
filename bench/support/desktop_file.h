#pragma once
// A simulated-desktop file in a temporary folder of its own, removed with it when the value goes.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/temp_folder.h"
#include "base/json_value.h"

namespace qc {

class DesktopFile {
  TempFolder made_;  // first, so that it exists before the paths below name it

 public:
  const std::string folder = made_.path(), path = folder + "/desktop.json";

  explicit DesktopFile(const std::string& json) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) std::abort();
    std::fputs(json.c_str(), out);
    std::fclose(out);
  }
};

}  // namespace qc
