#include "platform/launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

extern char** environ;

namespace qc {

namespace fs = std::filesystem;

std::optional<std::string> bundleExecutable(const std::string& bundlePath) {
  auto info = readInfo(bundlePath + "/Contents/Info.plist");
  std::string name;
  if (auto given = info.find("CFBundleExecutable"); given != info.end()) {
    name = given->second;
  } else {
    name = fs::path(ownExecutable()).filename().string();
  }
  // A name, not a path: the executable must live in the bundle's own MacOS folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  std::string executable = bundlePath + "/Contents/MacOS/" + name;
  if (::access(executable.c_str(), X_OK) != 0) return std::nullopt;
  return executable;
}

std::optional<std::vector<std::string>> trayCommand(const Bundle& bundle) {
  switch (bundle.layout) {
    case Layout::App:
      if (auto executable = bundleExecutable(bundle.path)) return std::vector<std::string>{*executable};
      return std::nullopt;
    case Layout::Installed:
      return std::vector<std::string>{bundle.executable, "tray"};
    case Layout::Loose:
      break;
  }
  return std::nullopt;
}

bool launchDetached(const std::vector<std::string>& command) {
  if (command.empty()) return false;
  // Everything the children need is made before fork: between fork and exec only
  // async-signal-safe calls are allowed.
  const char* path = command.front().c_str();
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int report[2];  // the grandchild's exec error, if any; closed by a successful exec
  if (::pipe2(report, O_CLOEXEC) != 0) return false;

  pid_t middle = ::fork();
  if (middle < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (middle == 0) {
    ::close(report[0]);
    ::setsid();
    pid_t app = ::fork();
    if (app != 0) ::_exit(app > 0 ? 0 : 1);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (null > STDERR_FILENO) ::close(null);
    }
    if (::chdir("/") != 0) {
      // The folder it starts in does not matter to the application.
    }
    ::execve(path, argv.data(), environ);
    int error = errno;
    if (::write(report[1], &error, sizeof error) < 0) {
      // Nothing more can be done from here.
    }
    ::_exit(127);
  }

  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  return got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool launchTray(const Bundle& bundle) {
  auto command = trayCommand(bundle);
  return command && launchDetached(*command);
}

}  // namespace qc
