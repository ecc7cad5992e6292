/*
 * Starts a desktop through scripts/desktop.sh in a temporary folder and turns the env file found
 * there into a map of variables for child processes. The constructor runs the script to its end,
 * reads that file, then marks the desktop variables it lacks for removal. enter() applies the same
 * map to the test process, and the destructor runs the script's stop command before folder_ is
 * removed.
 */
#include "tests/support/headless.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace qc {

namespace {
std::string script() { return std::string(QC_SOURCE_DIR) + "/scripts/desktop.sh"; }
}  // namespace

HeadlessDesktop::HeadlessDesktop(const std::vector<std::string>& program, const std::string& session) {
  // sway's desktop runs as an ordinary user (scripts/desktop.sh), who must reach its folder.
  if (session == "sway") ::chmod(folder_.path().c_str(), 0711);
  std::vector<std::string> argv{script(), "start", folder_.file("desktop"), "--session", session};
  if (program.empty()) {
    argv.push_back("--app");
  } else {
    argv.push_back("--run");
    argv.insert(argv.end(), program.begin(), program.end());
  }
  Finished started = runChild(argv, "");
  if (started.status != 0) {
    // The destructor does not run when the constructor throws, so whatever did start is stopped
    // here.
    runChild({script(), "stop", folder_.file("desktop")}, "");
    throw std::runtime_error("the headless desktop did not start: " + started.err);
  }
  std::istringstream lines(readFile(folder_.file("desktop/env")));
  std::string line;
  while (std::getline(lines, line)) {
    auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Only the first '=' splits, so A=b=c gives the name A and the value b=c.
    environment_[line.substr(0, equals)] = line.substr(equals + 1);
  }
  if (auto pid = environment_.find("QUORVANE_APP_PID"); pid != environment_.end()) appPid_ = std::stoi(pid->second);
  // Whatever the test process was started with belongs to another desktop.
  for (const char* foreign : {"AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "DISPLAY", "NO_AT_BRIDGE",
                              "QUORVANE_CONTROL_DESKTOP", "QUORVANE_WINDOW_SYSTEM", "SWAYSOCK"})
    if (!environment_.count(foreign)) environment_[foreign] = "\x01unset";
}

HeadlessDesktop::~HeadlessDesktop() { runChild({script(), "stop", folder_.file("desktop")}, ""); }

void HeadlessDesktop::enter() const {
  for (const auto& [name, value] : environment_) {
    if (value == "\x01unset")
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
}

}  // namespace qc
