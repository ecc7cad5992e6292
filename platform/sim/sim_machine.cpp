/*
 * Supplies the wording, the user and host names and the storage folders of the simulated machine.
 * User and host come from the desktop's world when it gives them and from the real machine
 * otherwise; the folders do not depend on the world.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/sim/sim_ports.h"
#include "platform/user_host.h"

namespace qc {

const Words& SimMachine::words() {
  std::string system = desktop_->with([](SimWorld& world) { return world.system.value_or("macos"); });
  // Rebuilt on every call, so a reloaded world's system shows up; the returned reference is to
  // this member, and a later call changes what it reads.
  words_ = Words{
      system,
      "this Mac",
      "Allow this program, or the one that starts it, in System Settings, Privacy & Security, Accessibility.",
      "Allow this program, or the one that starts it, in System Settings, Privacy & Security, Screen & System Audio "
      "Recording.",
      "Accessibility is not allowed for this program; allow it in System Settings, Privacy & Security, Accessibility",
      "Applications",
      "Screen Recording is not allowed for this program; allow it in System Settings, Privacy & Security, Screen & "
      "System Audio Recording",
      "Finder",
  };
  return words_;
}

std::string SimMachine::user() {
  auto given = desktop_->with([](SimWorld& world) { return world.user; });
  return given ? *given : loginName();
}

std::string SimMachine::host() {
  auto given = desktop_->with([](SimWorld& world) { return world.host; });
  return given ? *given : hostName();
}

Folders SimMachine::folders(const std::string& store) {
  // The simulated desktop keeps the macOS layout, under $HOME so tests can move it.
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset. With HOME=/tmp/t and store "qc", the second folder is
  // /tmp/t/Library/Caches/qc/recordings.
  std::string base = home && *home ? home : homeFolder();
  return Folders{base + "/Library/Application Support/" + store, base + "/Library/Caches/" + store + "/recordings"};
}

}  // namespace qc
