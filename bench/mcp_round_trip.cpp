// Round trips of one request through `quorvane-control mcp` (a tools/call, answered as an MCP tool
// result) against the same request through `quorvane-control --stdio` (a JSON line), both helpers
// running side by side on the same simulated desktop in this run: what the MCP face adds.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fd.h"
#include "base/json.h"
#include "base/write_all.h"
#include "bench/support/desktop_file.h"
#include "bench/support/measure.h"
#include "base/json_value.h"

extern char** environ;

namespace qc {

namespace {
// The built helper as a child with its standard input and output on pipes.
class Helper {
 public:
  explicit Helper(const char* mode) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(QC_HELPER_PATH), const_cast<char*>(mode), nullptr};
    if (posix_spawn(&pid_, QC_HELPER_PATH, &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_.reset(in[1]);
    out_.reset(out[0]);
  }
  ~Helper() {
    in_.reset();
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Sends the line and answers the reply line.
  std::string roundTrip(const std::string& line) {
    writeAll(in_.get(), line + "\n");
    size_t newline;
    while ((newline = buffered_.find('\n')) == std::string::npos) {
      char chunk[65536];
      ssize_t got = ::read(out_.get(), chunk, sizeof chunk);
      if (got <= 0) std::abort();
      buffered_.append(chunk, static_cast<size_t>(got));
    }
    std::string reply = buffered_.substr(0, newline);
    buffered_.erase(0, newline + 1);
    return reply;
  }

 private:
  pid_t pid_ = -1;
  Fd in_, out_;
  std::string buffered_;
};

// A window of 40 buttons in 4 groups: a read answers about 4 KB of entries.
std::string desktop() {
  Json groups = Json::array();
  for (int g = 0; g < 4; ++g) {
    Json buttons = Json::array();
    for (int b = 0; b < 10; ++b)
      buttons.push_back({{"id", "b" + std::to_string(g * 10 + b)},
                         {"AXRole", "AXButton"},
                         {"AXTitle", "Button " + std::to_string(g * 10 + b)},
                         {"AXPosition", {20 + b * 60, 20 + g * 40}},
                         {"AXSize", {50, 30}},
                         {"actions", {"AXPress"}}});
    groups.push_back(
        {{"AXRole", "AXGroup"}, {"AXPosition", {0, g * 40}}, {"AXSize", {800, 40}}, {"children", buttons}});
  }
  Json window = {{"AXRole", "AXWindow"},
                 {"AXTitle", "Main"},
                 {"AXPosition", {0, 0}},
                 {"AXSize", {800, 600}},
                 {"children", groups}};
  return Json{
      {"user", "bench"},
      {"host", "bench"},
      {"running", {{{"id", "com.example.app"}, {"name", "App"}, {"pid", 501}, {"main", 0}, {"windows", {window}}}}}}
      .dump();
}
double secondsFor(const std::function<void()>& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}
}  // namespace

}  // namespace qc

using namespace qc;

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  const DesktopFile file(desktop());
  ::setenv("QUORVANE_CONTROL_DESKTOP", file.path.c_str(), 1);
  ::setenv("HOME", file.folder.c_str(), 1);
  {
    Helper lines("--stdio"), mcp("mcp");
    mcp.roundTrip(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    struct Request {
      const char* what;
      const char* method;
      const char* arguments;
    } requests[] = {
        {"read (40 buttons)", "read", R"({"app":"com.example.app"})"},
        {"window", "window", R"({"app":"com.example.app"})"},
    };
    for (const Request& request : requests) {
      const std::string line =
          std::string(R"({"id":1,"method":")") + request.method + R"(","params":)" + request.arguments + "}";
      const std::string call = std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") +
                               request.method + R"(","arguments":)" + request.arguments + "}}";
      if (mcp.roundTrip(call).find("isError") != std::string::npos ||
          lines.roundTrip(line).find("error") != std::string::npos)
        std::abort();
      // One of each in turn, each timed alone, and the medians compared: on a shared machine a busy
      // moment then falls on both alike and leaves the middle of either alone.
      std::vector<double> viaMcp, viaLines;
      for (int i = 0; i < 3000; ++i) {
        viaMcp.push_back(secondsFor([&] { mcp.roundTrip(call); }));
        viaLines.push_back(secondsFor([&] { lines.roundTrip(line); }));
      }
      report(std::string("mcp tools/call ") + request.what, median(viaMcp), "the same request as a JSON line",
             median(viaLines));
    }
  }
}
