#pragma once
// A simulated-desktop file in a temporary folder of its own, removed with it when the value goes.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

class DesktopFile {
 public:
  explicit DesktopFile(const std::string& json) {
    char name[] = "/tmp/qc-bench-XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    folder = name;
    path = folder + "/desktop.json";
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) std::abort();
    std::fputs(json.c_str(), out);
    std::fclose(out);
  }
  ~DesktopFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  DesktopFile(const DesktopFile&) = delete;
  DesktopFile& operator=(const DesktopFile&) = delete;

  std::string folder, path;
};
