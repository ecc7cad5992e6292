#include "mcp/serve.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/lines.h"
#include "base/write_all.h"
#include "mcp/face.h"
#include "mcp/tray_link.h"
#include "protocol/globals.h"
#include "protocol/handle.h"

namespace {
// Standard output, written a whole line at a time by the reader and the calls thread.
class Output {
 public:
  void write(const std::string& line) {
    std::lock_guard lock(mutex_);
    writeAll(STDOUT_FILENO, line + "\n");
  }

 private:
  std::mutex mutex_;
};

// The tool calls waiting and the one running. The reader adds and cancels; the calls thread takes.
class Calls {
 public:
  void add(Call call) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(call));
    wake_.notify_one();
  }

  // A waiting call is dropped; the running one runs to its end (commands cannot be stopped half
  // way) and its answer is dropped.
  void cancel(const Json& id) {
    std::lock_guard lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
      if (it->id == id) {
        waiting_.erase(it);
        return;
      }
    if (running_ && *running_ == id) dropped_ = true;
  }

  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    wake_.notify_one();
  }

  // The next call, or nothing once the input has ended and none waits.
  std::optional<Call> next() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return ended_ || !waiting_.empty(); });
    if (waiting_.empty()) return std::nullopt;
    Call call = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = call.id;
    dropped_ = false;
    return call;
  }

  // Whether the running call's answer is still wanted; it is no longer running after this.
  bool wanted() {
    std::lock_guard lock(mutex_);
    running_.reset();
    return !dropped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Call> waiting_;
  std::optional<Json> running_;
  bool dropped_ = false;
  bool ended_ = false;
};
}  // namespace

void serveMcp(const Ask& ask) {
  Output out;
  Calls calls;
  std::thread runner([&] {
    while (auto call = calls.next()) {
      std::string line;
      try {
        line = answered(*call, callTool(*call->tool, call->arguments, ask));
      } catch (const std::exception& error) {
        // Out of memory, or a reply that was not what a command gives: the model reads why.
        line = answered(*call, failed(error.what()));
      }
      if (calls.wanted()) out.write(line);
    }
  });
  readLines(STDIN_FILENO, [&](std::string_view text) {
    if (text.empty() || text == "\r") return;
    Step step = take(text);
    if (step.reply) out.write(*step.reply);
    if (step.call) calls.add(std::move(*step.call));
    if (step.cancel) calls.cancel(*step.cancel);
  });
  calls.end();
  runner.join();
}

void mcp() {
  if (BUNDLE.isApp()) {
    TrayLink tray;
    serveMcp([&](const std::string& method, const Json& params) { return tray.ask(method, params); });
    return;
  }
  serveMcp([](const std::string& method, const Json& params) {
    return work.sync([&] {
      Json reply = Json::object();
      respond(reply, method, params);
      return reply;
    });
  });
}
