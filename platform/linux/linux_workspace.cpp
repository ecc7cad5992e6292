#include "platform/linux/linux_workspace.h"

#include "platform/launch.h"
#include "protocol/failure.h"

namespace {
[[noreturn]] void notYet() { fail("this desktop cannot do that yet"); }
}  // namespace

std::vector<RunningApp> LinuxWorkspace::running() { notYet(); }
std::vector<std::string> LinuxWorkspace::applicationFolders() { notYet(); }
std::optional<std::vector<InstalledEntry>> LinuxWorkspace::entries(const std::string&) { notYet(); }
std::optional<std::string> LinuxWorkspace::locate(const std::string&) { notYet(); }
void LinuxWorkspace::open(const std::string&, std::function<void(std::optional<std::string>)>) { notYet(); }
bool LinuxWorkspace::openFolder(const std::string&) { notYet(); }
bool LinuxWorkspace::openLink(const std::string&) { notYet(); }

bool LinuxWorkspace::launchInBackground(const std::string& bundlePath) { return launchBundle(bundlePath); }
