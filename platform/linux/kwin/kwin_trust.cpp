#include "platform/linux/kwin/kwin_trust.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/linux/replaced_file.h"

extern char** environ;

namespace qc {

namespace {
constexpr const char* FILE_NAME = "quorvane-control-kwin.desktop";
// Far above the entry's own size: a larger file at the path is not ours and is replaced.
constexpr size_t LONGEST_ENTRY = 64 * 1024;

std::filesystem::path applicationsFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    return std::filesystem::path(data) / "applications";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".local/share/applications";
}

// Runs a program found on PATH with no shell; answers whether it ended with status 0.
bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

std::optional<std::string> desktopExec(const std::string& executable) {
  // A desktop file is UTF-8 and its strings hold no control characters but the escaped three.
  if (!isValidUtf8(executable)) return std::nullopt;
  for (unsigned char c : executable)
    if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) return std::nullopt;
  // The Exec key's own rules first: a literal % is doubled, and an argument holding a reserved
  // character is quoted, with " ` $ \ escaped inside the quotes.
  std::string argument;
  bool quoted = false;
  for (char c : executable) {
    if (c == '%') argument += '%';
    if (std::strchr(" \t\n\r\"'\\><~|&;$*?#()`", c)) quoted = true;
    argument += c;
  }
  if (quoted) {
    std::string inside = "\"";
    for (char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') inside += '\\';
      inside += c;
    }
    argument = inside + "\"";
  }
  // Then the escapes of every string value, so that the line stays one line.
  std::string value;
  for (char c : argument) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  if (!value.empty() && value.front() == ' ') value.replace(0, 1, "\\s");
  return value;
}

std::optional<std::string> kwinTrustEntry(const std::string& executable) {
  // KWin compares the first word of Exec with the client's executable, so the path is absolute.
  auto exec = desktopExec(executable);
  if (!exec) return std::nullopt;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorvane Control (KWin access)\n"
         "Exec=" +
         *exec +
         "\n"
         "NoDisplay=true\n"
         "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,zkde_screencast_unstable_v1\n"
         "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
}

std::optional<std::string> writeKwinTrustEntry(const std::string& folder, const std::string& executable) {
  auto text = kwinTrustEntry(executable);
  if (!text)
    return std::string(
        "the helper's path holds characters a desktop file cannot carry (control characters, or bytes "
        "that are not UTF-8); install the helper under another path");
  const std::string file = folder + "/" + FILE_NAME;
  // Written again only when it differs, and then never through a link placed at the path.
  if (readRegularFile(file, LONGEST_ENTRY) == *text) return std::nullopt;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  if (auto why = replaceFile(file, *text)) return "the desktop file " + file + " could not be written (" + *why + ")";
  return std::nullopt;
}

bool trustWithKwin(std::string& why) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    why = "the helper's own executable could not be found";
    return false;
  }
  std::string executable = std::filesystem::canonical(self, error).string();
  if (auto failed = writeKwinTrustEntry(applicationsFolder().string(), executable)) {
    why = *failed;
    return false;
  }
  if (!run({"kbuildsycoca5", "--noincremental"})) {
    why = "KDE's service cache could not be rebuilt (kbuildsycoca5, in Debian's libkf5service-bin)";
    return false;
  }
  return true;
}

bool afterTrust(const std::function<bool()>& attempt) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    if (attempt()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
}

}  // namespace qc
