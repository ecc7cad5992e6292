/*
 * Adds Chromium's accessibility switch to a command line about to be started, when the program in
 * it is recognised as Chromium-based. The program's place in the command is found first; its
 * launcher name is then tested, and only when that fails is its file looked up on disk.
 */
#include "platform/linux/applications/chromium_switch.h"

#include <algorithm>
#include <filesystem>

#include "platform/linux/applications/desktop_entries.h"

namespace qc {

namespace fs = std::filesystem;

namespace {
// The launchers of Chromium browsers, which are often scripts away from the browser's folder.
bool browserLauncher(const std::string& name) {
  for (const char* exact : {"chromium", "chromium-browser", "chrome"})
    if (name == exact) return true;
  // These match by prefix, so that google-chrome-stable counts as google-chrome.
  for (const char* family : {"google-chrome", "microsoft-edge", "brave-browser", "vivaldi"})
    if (name.rfind(family, 0) == 0) return true;
  return false;
}

bool chromiumBased(const std::string& program) {
  if (browserLauncher(fs::path(program).filename().string())) return true;
  std::string file = programFile(program);
  if (file.empty()) return false;
  std::error_code error;
  // A link in a PATH folder has no resource pack beside it, so the folder examined must be that of
  // the file it leads to.
  fs::path real = fs::canonical(file, error);
  return !error && fs::exists(real.parent_path() / "chrome_100_percent.pak", error);
}
}  // namespace

std::vector<std::string> withRendererAccessibility(std::vector<std::string> command) {
  size_t program = 0;
  if (!command.empty() && fs::path(command[0]).filename() == "env") {
    program = 1;
    while (program < command.size() && command[program].find('=') != std::string::npos && command[program][0] != '-')
      ++program;
  }
  if (program >= command.size() || !chromiumBased(command[program])) return command;
  if (std::find(command.begin(), command.end(), RENDERER_ACCESSIBILITY) != command.end()) return command;
  // For `env A=1 chromium page`, program is 2 and the switch goes in at 3, before the page.
  command.insert(command.begin() + std::ptrdiff_t(program) + 1, RENDERER_ACCESSIBILITY);
  return command;
}

}  // namespace qc
