// Calls to a compositor that has stopped answering give up by their deadline with the sentence for
// a compositor that does not answer: sway's IPC socket and Wayland round trips, against a socket
// that takes the connection and then says nothing (or only part of a reply).

#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "base/fd.h"
#include "platform/linux/wayland/wl_client.h"
#include "platform/linux/wlroots/sway_ipc.h"
#include "tests/support/child.h"

namespace qc {

namespace {
using namespace std::chrono_literals;

// A socket that accepts connections, writes `said` on each, and then neither reads nor writes.
// Its connections close when it goes, which ends any call still waiting on one.
class StoppedPeer {
 public:
  explicit StoppedPeer(std::string said) : said_(std::move(said)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    listening_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listening_.get(), 8), 0);
    accepting_ = std::thread([this] {
      while (!stopping_) {
        pollfd watched{listening_.get(), POLLIN, 0};
        if (::poll(&watched, 1, 50) <= 0) continue;
        Fd taken(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!taken) continue;
        if (!said_.empty()) {
          EXPECT_EQ(::write(taken.get(), said_.data(), said_.size()), ssize_t(said_.size()));
        }
        held_.push_back(std::move(taken));
      }
    });
  }
  ~StoppedPeer() { end(); }
  // Closes every connection.
  void end() {
    stopping_ = true;
    if (accepting_.joinable()) accepting_.join();
    held_.clear();
  }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_ = dir_.file("socket");
  std::string said_;
  Fd listening_;
  std::vector<Fd> held_;  // the accepting thread's alone until it is joined
  std::atomic<bool> stopping_{false};
  std::thread accepting_;
};

// The sentence `call` fails with, and whether it failed within `bound`. A call still waiting then
// is ended by closing the peer's connections.
std::pair<std::string, bool> failureWithin(StoppedPeer& peer, std::function<void()> call,
                                           std::chrono::milliseconds bound) {
  auto running = std::async(std::launch::async, [call]() -> std::string {
    try {
      call();
      return "(no failure)";
    } catch (const Failure& failure) {
      return failure.message;
    }
  });
  bool inTime = running.wait_for(bound) == std::future_status::ready;
  if (!inTime) peer.end();
  return {running.get(), inTime};
}

std::string swayHeader(uint32_t length, uint32_t type) {
  std::string head = "i3-ipc";
  head.append(reinterpret_cast<const char*>(&length), 4);
  head.append(reinterpret_cast<const char*>(&type), 4);
  return head;
}
}  // namespace

TEST(CompositorDeadlines, SwaysIpcThatStopsAnsweringFailsByTheDeadline) {
  struct Case {
    const char* what;
    std::string said;
  } cases[] = {
      {"accepts and never answers", ""},
      {"stops inside the reply's header", "i3-ipc\x10"},
      {"announces a body it never sends", swayHeader(100, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoppedPeer sway(c.said);
    SwayIpc ipc(sway.path(), 300ms);
    auto [sentence, inTime] = failureWithin(
        sway, [&] { ipc.windows("window: "); }, 5s);
    EXPECT_TRUE(inTime) << "still waiting after 5 s";
    EXPECT_EQ(sentence, "window: sway's IPC socket does not answer (SWAYSOCK)");
  }
}

TEST(CompositorDeadlines, AWaylandRoundTripToAStoppedCompositorFailsByTheDeadline) {
  StoppedPeer compositor("");
  const char* had = std::getenv("WAYLAND_DISPLAY");
  std::string kept = had ? had : "";
  ::setenv("WAYLAND_DISPLAY", compositor.path().c_str(), 1);
  auto [sentence, inTime] = failureWithin(
      compositor, [] { WlClient client("input: ", 300ms); }, 5s);
  had ? ::setenv("WAYLAND_DISPLAY", kept.c_str(), 1) : ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_TRUE(inTime) << "still waiting after 5 s";
  EXPECT_EQ(sentence, "input: the Wayland compositor does not answer");
}

}  // namespace qc
