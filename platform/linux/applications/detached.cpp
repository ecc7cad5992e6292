/*
 * Starts a program in a session of its own, with its standard streams on /dev/null, and tells the
 * caller whether it really started. The parent prepares arguments and environment, forks and waits
 * on a pipe: the child writes its errno there when it cannot enter the folder or run the program,
 * and a successful start closes the pipe without a word. The result is an error text, or nothing
 * on success.
 */
#include "platform/linux/applications/detached.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/fd.h"

extern char** environ;

namespace qc {

namespace {
// The program's path, as execvp would find it.
std::optional<std::string> located(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos)
    return ::access(program.c_str(), X_OK) == 0 ? std::optional(program) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The end itself is still visited, so that a colon at the end of PATH yields an empty last
  // element. An empty element means the current folder: /a::/b is searched as /a, . and /b.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Writes a number into `out` (room for 20 digits) without anything that is unsafe after fork.
void writeNumber(char* out, long value) {
  char digits[24];
  int count = 0;
  // Digits come out lowest first, 407 as 7, 0, 4, and are turned round below. The value must not
  // be negative.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 20);
  for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  out[count] = '\0';
}
}  // namespace

std::optional<std::string> startDetached(const Detached& what) {
  if (what.command.empty()) return "there is no command to run";
  auto program = located(what.command.front());
  if (!program) return what.command.front() + ": " + std::strerror(ENOENT);

  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<std::string> args = what.command;
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> vars;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    std::string name = text.substr(0, text.find('='));
    // A variable about to be set anew is left out here, or the program could find the old value
    // under the same name.
    bool replaced = what.added.count(name) > 0;
    for (const auto& own : what.ownPid) replaced = replaced || own == name;
    if (!replaced) vars.push_back(std::move(text));
  }
  for (const auto& [name, value] : what.added) vars.push_back(name + "=" + value);
  std::vector<size_t> pidSlots;
  for (const auto& name : what.ownPid) {
    pidSlots.push_back(vars.size());
    // The process id is known only in the child, so zero bytes hold room for it; the digits end at
    // the first zero left over.
    vars.push_back(name + "=" + std::string(24, '\0'));
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of `vars`, which must not grow or change from here on.
  for (auto& var : vars) envp.push_back(var.data());
  envp.push_back(nullptr);
  std::vector<char*> pidValues;
  for (size_t slot : pidSlots) pidValues.push_back(vars[slot].data() + vars[slot].find('=') + 1);

  Fd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
  // The pipe closes by itself when the child runs the program; that is how success is seen.
  int report[2];
  if (!nothing || ::pipe2(report, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
  Fd readEnd(report[0]), writeEnd(report[1]);
  const char* folder = what.folder.empty() ? nullptr : what.folder.c_str();

  pid_t pid = ::fork();
  if (pid < 0) return std::string(std::strerror(errno));
  if (pid == 0) {
    ::setsid();
    for (char* value : pidValues) writeNumber(value, static_cast<long>(::getpid()));
    ::dup2(nothing.get(), 0);
    ::dup2(nothing.get(), 1);
    ::dup2(nothing.get(), 2);
    // Nothing of this process's own (sockets, pipes) goes with the program.
    ::syscall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC);
    int failed = 0;
    if (folder && ::chdir(folder) != 0) failed = errno;
    if (!failed) {
      ::execve(program->c_str(), argv.data(), envp.data());
      failed = errno;
    }
    ssize_t written = ::write(writeEnd.get(), &failed, sizeof failed);
    (void)written;
    ::_exit(127);
  }
  // While the parent held its own copy of this end, the read below would never see the pipe close.
  writeEnd.reset();
  int failed = 0;
  ssize_t got;
  do {
    got = ::read(readEnd.get(), &failed, sizeof failed);
  } while (got < 0 && errno == EINTR);
  // The program outlives this call; a thread of its own collects it when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // A full number is the child's errno; an end without data means that the program is running.
  if (got == static_cast<ssize_t>(sizeof failed)) return what.command.front() + ": " + std::strerror(failed);
  return std::nullopt;
}

}  // namespace qc
