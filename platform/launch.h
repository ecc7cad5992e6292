#pragma once
// Starting this program's tray application in the background, the way a desktop without a launch
// service does it: the bundle's executable, detached from the caller.

#include <optional>
#include <string>
#include <vector>

#include "platform/bundle.h"

namespace qc {

// The executable of the bundle at `bundlePath`: Contents/MacOS/ + the Info.plist's
// CFBundleExecutable, or + the name of the running executable when the key is absent; nothing when
// that is not an executable file.
std::optional<std::string> bundleExecutable(const std::string& bundlePath);

// The command line that starts the tray application of `bundle`: an application bundle's
// executable (bundleExecutable) without arguments, an installation's executable with "tray";
// nothing when the bundle has no tray application to start (a loose executable, a bundle without
// its executable).
std::optional<std::vector<std::string>> trayCommand(const Bundle& bundle);

// Starts `command` (the program's path first) in a new session, its standard streams on /dev/null,
// its folder "/", as a grandchild so that nobody has to wait for it. Answers once it is running (or
// failed to); false when it could not be started.
bool launchDetached(const std::vector<std::string>& command);

// trayCommand, then launchDetached.
bool launchTray(const Bundle& bundle);

}  // namespace qc
