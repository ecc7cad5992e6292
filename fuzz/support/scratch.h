#pragma once
// A temporary folder for one fuzzing process, removed when the process ends normally.

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qc {

// Never released, so that the clean-up at exit still finds it.
inline const std::string& scratch() {
  static const std::string* const folder = [] {
    // Memory-backed where there is such a folder: the settings are written with fsync.
    char name[] = "/dev/shm/qc-fuzz-XXXXXX";
    if (!std::filesystem::is_directory("/dev/shm")) std::strcpy(name, "/tmp/qc-fuzz-XXXXXX");
    if (!::mkdtemp(name)) std::abort();
    auto* made = new std::string(name);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch(), ignored);
    });
    return made;
  }();
  return *folder;
}

inline void put(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

}  // namespace qc
