#pragma once
// A private headless desktop for the Linux benchmarks (scripts/desktop.sh), stopped when the value
// goes. Its environment becomes this process's, so the helper's ports reach it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "bench/support/process_time.h"
#include "bench/support/temp_folder.h"

namespace qc {

class Desktop {
 public:
  // `how` is what scripts/desktop.sh starts in it: "--app" for the widget factory, "--run …".
  explicit Desktop(const std::string& how) : folder_(made_.path()) {
    std::string command = script() + " start " + folder_ + "/desktop " + how + " >&2";
    ok_ = std::system(command.c_str()) == 0;
    if (!ok_) return;
    std::ifstream env(folder_ + "/desktop/env");
    std::string line;
    while (std::getline(env, line)) {
      auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string name = line.substr(0, equals), value = line.substr(equals + 1);
      setenv(name.c_str(), value.c_str(), 1);
      if (name == "QUORVANE_APP_PID") pid_ = std::atoi(value.c_str());
    }
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("QUORVANE_CONTROL_DESKTOP");
    std::ifstream pids(folder_ + "/desktop/pids");
    std::string name;
    int pid = 0;
    while (pids >> name >> pid)
      if (name == "xvfb") xvfb_ = pid;
  }
  ~Desktop() { std::system((script() + " stop " + folder_ + "/desktop").c_str()); }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool ok() const { return ok_; }
  int pid() const { return pid_; }
  // The X server's processor time so far.
  double serverSeconds() const { return processSeconds(xvfb_); }

 private:
  static std::string script() { return std::string(QC_SOURCE_DIR) + "/scripts/desktop.sh"; }
  TempFolder made_{"qc-bench-desktop"};  // removed after the desktop has stopped
  std::string folder_;
  bool ok_ = false;
  int pid_ = 0, xvfb_ = 0;
};

}  // namespace qc
