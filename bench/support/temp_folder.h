#pragma once
// A temporary folder of the benchmark's own, removed with everything in it when the value goes.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qc {

class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "qc-bench") {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qc
