#include "platform/linux/linux_machine.h"

#include <cstdlib>

#include "platform/user_host.h"

namespace qc {

namespace {
// An XDG base folder: the variable when it holds an absolute path, else the default under home.
std::string xdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  return homeFolder() + "/" + fallback;
}
}  // namespace

LinuxMachine::LinuxMachine(std::shared_ptr<LinuxDesktop> desktop) : desktop_(std::move(desktop)) {
  words_ = Words{
      "linux",
      "this computer",
      "Start the session's accessibility bus (at-spi2-core) and turn toolkit accessibility on "
      "(gsettings set org.gnome.desktop.interface toolkit-accessibility true), then start the app again. A Chromium "
      "or Electron app that shows no page once this is on can be started with --force-renderer-accessibility.",
      "",
      "Accessibility is not allowed for this program; start the session's accessibility bus and turn toolkit "
      "accessibility on (gsettings set org.gnome.desktop.interface toolkit-accessibility true)",
      "your applications menu",
      "",
      "the File Manager",
  };
  // What the session must allow for input, pictures and recordings is the window system's to say.
  if (desktop_ && desktop_->system()) desktop_->system()->describe(words_);
}

const Words& LinuxMachine::words() { return words_; }

std::string LinuxMachine::user() { return loginName(); }
std::string LinuxMachine::host() { return hostName(); }

Folders LinuxMachine::folders(const std::string& store) {
  return Folders{xdgFolder("XDG_DATA_HOME", ".local/share") + "/" + store,
                 xdgFolder("XDG_CACHE_HOME", ".cache") + "/" + store + "/recordings"};
}

}  // namespace qc
