#include "mcp/serve.h"

#include <unistd.h>

#include <list>
#include <mutex>

#include "base/lines.h"
#include "base/write_all.h"
#include "mcp/face.h"
#include "mcp/tray_link.h"
#include "process/globals.h"
#include "protocol/handle.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Standard output, written a whole line at a time by the reader and the calls.
class Output {
 public:
  void write(const std::string& line) {
    std::lock_guard lock(mutex_);
    writeAll(STDOUT_FILENO, line + "\n");
  }

 private:
  std::mutex mutex_;
};

// The tool calls read and not yet answered, and whether the client still wants each. A call
// cancelled before it starts does not run; one cancelled while it runs ends as it would (commands
// cannot be stopped half way) and its answer is dropped.
class Pending {
 public:
  void add(const Json& id) {
    std::lock_guard lock(mutex_);
    calls_.push_back({id, false});
  }
  void cancel(const Json& id) {
    std::lock_guard lock(mutex_);
    for (auto& call : calls_)
      if (call.id == id && !call.cancelled) {
        call.cancelled = true;
        return;
      }
  }
  bool wanted(const Json& id) {
    std::lock_guard lock(mutex_);
    for (const auto& call : calls_)
      if (call.id == id) return !call.cancelled;
    return false;
  }
  // Whether the answer is still wanted; the call is no longer pending after this.
  bool finish(const Json& id) {
    std::lock_guard lock(mutex_);
    for (auto it = calls_.begin(); it != calls_.end(); ++it)
      if (it->id == id) {
        bool wanted = !it->cancelled;
        calls_.erase(it);
        return wanted;
      }
    return false;
  }

 private:
  struct Entry {
    Json id;
    bool cancelled;
  };
  std::mutex mutex_;
  std::list<Entry> calls_;
};
}  // namespace

void serveMcp(const Ask& ask, SerialQueue& calls) {
  Output out;
  Pending pending;
  auto run = [&](const ToolCall& call) {
    std::string line;
    if (pending.wanted(call.id)) {
      try {
        line = answered(call, callTool(*call.tool, call.arguments, ask));
      } catch (const std::exception& error) {
        // Out of memory, or a reply that was not what a command gives: the model reads why.
        line = answered(call, encode(failed(error.what())).value_or(R"({"isError":true})"));
      }
    }
    if (pending.finish(call.id)) out.write(line);
  };
  readLines(STDIN_FILENO, [&](std::string_view text) {
    if (text.empty() || text == "\r") return;
    Step step = take(text);
    if (step.reply) out.write(*step.reply);
    if (step.call) {
      pending.add(step.call->id);
      calls.async([&run, call = std::move(*step.call)] { run(call); });
    }
    if (step.cancel) pending.cancel(*step.cancel);
  });
  // Every call read has run once the queue reaches this job.
  calls.sync([] {});
}

void mcp() {
  if (BUNDLE.isApp() || BUNDLE.installed()) {
    TrayLink tray;
    SerialQueue calls;
    serveMcp([&](const std::string& method, const Json& params) { return tray.ask(method, params); }, calls);
    return;
  }
  // The calls run one at a time on a queue of their own, never on `work`: a command that waits
  // does so there while its short steps run on `work`.
  SerialQueue calls;
  serveMcp(
      [](const std::string& method, const Json& params) {
        Json reply = Json::object();
        respond(reply, method, params, nullptr);
        return reply;
      },
      calls);
}

}  // namespace qc
