#include "server/relay.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "base/write_all.h"
#include "platform/platform.h"
#include "process/globals.h"
#include "server/socket.h"

namespace {
constexpr int ATTEMPTS = 50;
constexpr auto PAUSE = std::chrono::milliseconds(100);
constexpr int UNAVAILABLE = 69;

// Starts this program's bundle in the background and waits for it to serve.
Fd launchAndDial() {
  try {
    workspace().launchInBackground(BUNDLE.path);
  } catch (const std::exception&) {
    // A launcher that cannot run is waited for like one that ran: something else may start it.
  }
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::this_thread::sleep_for(PAUSE);
    if (Fd fd = dial()) return fd;
  }
  return Fd();
}
}  // namespace

void relay() {
  Fd connection = dial();
  if (!connection && BUNDLE.isApp()) connection = launchAndDial();
  if (!connection) {
    std::fprintf(stderr, "%s is not running; open it from %s\n", NAME.c_str(), machine().words().openFrom.c_str());
    std::exit(UNAVAILABLE);
  }
  int fd = connection.get();
  // Replies go out in the order they come, one write per line.
  std::thread copier([fd] { lines(fd, [](const std::string& line) { writeAll(STDOUT_FILENO, line + "\n"); }); });
  lines(STDIN_FILENO, [fd](const std::string& line) { send(line, fd); });
  // The server sees the end of the agent's input, answers what it has and closes; the copier ends
  // with it, so every reply is out before the process ends.
  ::shutdown(fd, SHUT_WR);
  copier.join();
  connection.reset();
  std::exit(0);
}
