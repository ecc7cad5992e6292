#pragma once
// Starting an application bundle in the background, the way a desktop without a launch service
// does it: the bundle's executable, detached from the caller.

#include <optional>
#include <string>

// The executable of the bundle at `bundlePath`: Contents/MacOS/ + the Info.plist's
// CFBundleExecutable, or + the name of the running executable when the key is absent; nothing when
// that is not an executable file.
std::optional<std::string> bundleExecutable(const std::string& bundlePath);

// Starts `executable` without arguments in a new session, its standard streams on /dev/null, its
// folder "/", as a grandchild so that nobody has to wait for it. Answers once it is running (or
// failed to); false when it could not be started.
bool launchDetached(const std::string& executable);

// bundleExecutable, then launchDetached.
bool launchBundle(const std::string& bundlePath);
