// Round trips of request lines over the agents' socket, served by the real server, against a bare
// echo server over the same kind of socket in the same run: what serving adds to the transport.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/lines.h"
#include "base/unix_socket.h"
#include "base/write_all.h"
#include "bench/support/desktop_file.h"
#include "bench/support/measure.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "process/globals.h"
#include "server/serve.h"
#include "server/socket.h"

namespace qc {

namespace {
// One agent's side of a connection: a line out, the answering line back.
class Client {
 public:
  explicit Client(Fd fd) : fd_(std::move(fd)) {
    if (!fd_) std::abort();
  }
  void roundTrip(const std::string& line) {
    writeAll(fd_.get(), line, /*socket=*/true);
    size_t newline;
    while ((newline = buffered_.find('\n')) == std::string::npos) {
      char chunk[65536];
      ssize_t got = ::read(fd_.get(), chunk, sizeof chunk);
      if (got <= 0) std::abort();
      buffered_.append(chunk, static_cast<size_t>(got));
    }
    buffered_.erase(0, newline + 1);
  }

 private:
  Fd fd_;
  std::string buffered_;
};
}  // namespace

}  // namespace qc

using namespace qc;

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  const DesktopFile desktop(
      R"({"user":"bench","host":"bench","running":[{"id":"com.example.app","name":"App","pid":501}]})");
  const std::string& folder = desktop.folder;
  usePlatform(makeSimPlatform(desktop.path));
  SUPPORT = folder + "/support";
  SOCKET = SUPPORT + "/control.sock";
  serve();

  // The floor: a thread that writes every line straight back, over a Unix socket of its own.
  std::string echoPath = folder + "/echo.sock";
  Fd echoListener = listenUnix(echoPath, 8);
  std::thread echo([&] {
    Fd fd(::accept(echoListener.get(), nullptr, nullptr));
    readLines(fd.get(), [&](std::string_view line) { writeAll(fd.get(), std::string(line) + "\n", true); });
  });

  const std::string hello = R"({"id":1,"method":"hello"})"
                            "\n";
  const std::string unknown = R"({"id":"req-42","method":"nothing","params":{"app":"com.example.app"}})"
                              "\n";
  {
    Client served(dial());
    Client echoed(connectUnix(echoPath));
    double helloSeconds = secondsPerCall([&] { served.roundTrip(hello); });
    double unknownSeconds = secondsPerCall([&] { served.roundTrip(unknown); });
    double echoSeconds = secondsPerCall([&] { echoed.roundTrip(hello); });
    report("socket round trip: hello", helloSeconds, "echo of the line over a Unix socket", echoSeconds);
    report("socket round trip: unknown method naming an app", unknownSeconds, "echo of the line over a Unix socket",
           echoSeconds);
    std::printf("round trips per second on one connection: hello %.0f, unknown method %.0f, echo %.0f\n",
                1 / helloSeconds, 1 / unknownSeconds, 1 / echoSeconds);
  }
  echo.join();
  // The server's threads live as long as the process: end it without waiting for them, and so
  // without the destructors that would remove the folder.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::fflush(nullptr);
  std::_Exit(0);
}
