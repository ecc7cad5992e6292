#include "server/relay.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "base/folders.h"
#include "base/write_all.h"
#include "platform/platform.h"
#include "process/globals.h"
#include "server/socket.h"

namespace qc {

namespace {
constexpr int ATTEMPTS = 50;
constexpr auto PAUSE = std::chrono::milliseconds(100);
constexpr int UNAVAILABLE = 69;

// Starts this program's tray application in the background and waits for it to serve.
Fd launchAndDial() {
  try {
    workspace().launchInBackground(BUNDLE);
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

Fd reach() {
  // The socket's folder made by someone else (or a link) is not the application's: nothing there is dialled.
  if (notOwnFolder(SUPPORT, /*missingIsOwn=*/true)) return Fd();
  Fd connection = dial();
  // Only a bundle or an installation has a tray application to start; a loose executable gives up
  // at once.
  if (!connection && (BUNDLE.isApp() || BUNDLE.installed())) connection = launchAndDial();
  return connection;
}

std::string notRunning() { return NAME + " is not running; open it from " + machine().words().openFrom; }

void relay() {
  if (auto why = notOwnFolder(SUPPORT, /*missingIsOwn=*/true)) {
    std::fprintf(stderr, "%s\n", why->c_str());
    std::exit(UNAVAILABLE);
  }
  Fd connection = reach();
  if (!connection) {
    std::fprintf(stderr, "%s\n", notRunning().c_str());
    std::exit(UNAVAILABLE);
  }
  int fd = connection.get();
  // Replies go out in the order they come, one write per line. They are as long as they are (a
  // dozen pictures make a long line); only the agent's lines are bounded.
  std::thread copier([fd] {
    lines(
        fd, [](const std::string& line) { writeAll(STDOUT_FILENO, line + "\n"); }, SIZE_MAX);
  });
  lines(STDIN_FILENO, [fd](const std::string& line) { send(line, fd); });
  // The server sees the end of the agent's input, answers what it has and closes; the copier ends
  // with it, so every reply is out before the process ends.
  ::shutdown(fd, SHUT_WR);
  copier.join();
  connection.reset();
  std::exit(0);
}

}  // namespace qc
