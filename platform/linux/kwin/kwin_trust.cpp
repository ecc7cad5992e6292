#include "platform/linux/kwin/kwin_trust.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <cerrno>

extern char** environ;

namespace qc {

namespace {
constexpr const char* FILE_NAME = "quorvane-control-kwin.desktop";

std::filesystem::path applicationsFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::filesystem::path(data) / "applications";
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

std::string kwinTrustEntry(const std::string& executable) {
  // KWin compares the first word of Exec with the client's executable, so the path is absolute
  // and quoted when it holds a space.
  std::string exec = executable.find(' ') == std::string::npos ? executable : "\"" + executable + "\"";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorvane Control (KWin access)\n"
         "Exec=" + exec + "\n"
         "NoDisplay=true\n"
         "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,zkde_screencast_unstable_v1\n"
         "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
}

bool trustWithKwin(std::string& why) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    why = "the helper's own executable could not be found";
    return false;
  }
  std::string text = kwinTrustEntry(std::filesystem::canonical(self, error).string());
  std::filesystem::path folder = applicationsFolder();
  std::filesystem::path file = folder / FILE_NAME;
  std::ifstream existing(file);
  std::stringstream had;
  had << existing.rdbuf();
  if (had.str() != text) {
    std::filesystem::create_directories(folder, error);
    std::ofstream out(file, std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      why = "the desktop file " + file.string() + " could not be written";
      return false;
    }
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
