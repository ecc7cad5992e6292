/*
 * Runs the helper on a simulated desktop in a temporary home and talks to it over Unix sockets:
 * lasting line-by-line connections for agents, and a fresh connection per request for the status
 * bar. A Desk writes its desktop file before anything starts, because the started process learns
 * that file's path from its environment. Starting polls until both sockets answer. Stopping finds
 * processes by where their executable lies, so it also reaches instances that no Child holds.
 */
#include "tests/support/app.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/unix_socket.h"
#include "base/write_all.h"
#include "base/json_value.h"

namespace qc {

namespace {
using Clock = std::chrono::steady_clock;

// Processes whose executable lies inside `folder`.
std::vector<pid_t> processesUnder(const std::string& folder) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Entries such as "self" or "meminfo" are not whole positive numbers and so are no processes.
    if (*end != '\0' || pid <= 0) continue;
    std::error_code error;
    // The link cannot be read once a process has ended, even if it is not yet reaped; the error
    // code makes that a skip instead of an exception.
    auto exe = std::filesystem::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", error).string();
    if (!error && exe.rfind(folder + "/", 0) == 0) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}
}  // namespace

bool eventually(const std::function<bool()>& ready, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    // Tried before the deadline is looked at, so the condition runs at least once even with zero
    // seconds, and once more after the last sleep.
    if (ready()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Agent::Agent(const std::string& path) : fd_(connectUnix(path)) {
  if (!fd_) throw std::runtime_error("nobody answers at " + path);
}

void Agent::write(const std::string& bytes) { writeAll(fd_.get(), bytes, /*socket=*/true); }

std::optional<std::string> Agent::line(double seconds) { return nextLine(fd_.get(), buffered_, seconds); }

std::string Agent::ask(const std::string& request, double seconds) {
  write(request + "\n");
  return line(seconds).value_or("");
}

bool Agent::ends(double seconds) {
  // Bytes left over from an earlier line() count as more output.
  if (!buffered_.empty()) return false;
  pollfd ready{fd_.get(), POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
  char byte;
  // Zero means end of stream. A byte that arrives instead is consumed, so later lines would lack
  // it.
  return ::read(fd_.get(), &byte, 1) == 0;
}

void Agent::shutdownWrite() { ::shutdown(fd_.get(), SHUT_WR); }

Desk::Desk(const std::string& name, std::map<std::string, std::string> info, const Json& desktopMembers) {
  if (!info.count("CFBundleName")) info["CFBundleName"] = name;
  // Must follow the default above: with no info given, the store becomes the bundle's name, and
  // socket() is derived from it.
  store = info.count("QuorvaneControlStore") ? info["QuorvaneControlStore"] : info["CFBundleName"];
  bundle = makeBundle(dir.path(), name, info);
  Json file = {{"ui", ui()},
               {"user", "ada"},
               {"host", "desk"},
               {"running", {{{"id", "com.example.app"}, {"name", "Example"}, {"pid", 501}}}}};
  // Members replace the defaults whole: a "running" list given here drops the Example app unless
  // it names it again.
  for (const auto& [key, value] : desktopMembers.items()) file[key] = value;
  desktop(file);
}

Desk::~Desk() { stopAll(); }

void Desk::desktop(const Json& file) { writeFile(desktopFile(), file.dump()); }

Json Desk::bar(const Json& request, double seconds) const {
  Fd fd = connectUnix(ui());
  if (!fd) return nullptr;
  writeAll(fd.get(), request.dump() + "\n", /*socket=*/true);
  std::string reply;
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (reply.find('\n') == std::string::npos) {
    // One deadline covers the whole reply, so a further chunk gets only the time still left.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{fd.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return nullptr;
    char chunk[65536];
    ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got <= 0) return nullptr;
    reply.append(chunk, static_cast<size_t>(got));
  }
  // Text that is not JSON gives a discarded value instead of throwing; serving() rejects it
  // because it is no object.
  return Json::parse(reply.substr(0, reply.find('\n')), nullptr, false);
}

bool Desk::serving() const {
  Json status = bar({{"do", "status"}}, 5);
  return connectUnix(socket()) && status.is_object() && !status.contains("error");
}

std::unique_ptr<Child> Desk::start() {
  auto child = std::make_unique<Child>(std::vector<std::string>{bundle.executable}, env());
  // The Child is already owned here, so the throw below also kills and reaps the process.
  if (!eventually([&] { return serving(); }))
    throw std::runtime_error("the menu-bar application did not start serving");
  return child;
}

void Desk::stopAll() {
  auto running = processesUnder(dir.path());
  if (running.empty()) return;
  // A null reply means the bar did not answer, so there is no graceful end to wait for and the
  // kill follows at once.
  if (!bar({{"do", "quit"}}, 5).is_null()) eventually([&] { return processesUnder(dir.path()).empty(); }, 10);
  for (pid_t pid : processesUnder(dir.path())) ::kill(pid, SIGKILL);
  // Those that are children of this process are reaped by their Child; others by init.
  eventually([&] { return processesUnder(dir.path()).empty(); }, 10);
}

namespace {
// A line reads like "VmRSS: 1234 kB", so `wanted` includes the colon and 1234 becomes 1263616
// bytes. The result is -1 when the process is gone or has no such line.
long statusBytes(pid_t pid, const std::string& wanted) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == wanted) {
      long kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}
}  // namespace

long residentBytes(pid_t pid) { return statusBytes(pid, "VmRSS:"); }

long peakResidentBytes(pid_t pid) { return statusBytes(pid, "VmHWM:"); }

}  // namespace qc
