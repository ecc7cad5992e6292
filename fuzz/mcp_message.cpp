// Arbitrary lines through the MCP face on a simulated desktop with one application and window:
// every line is answered by at most one line of JSON-RPC, and a tool call, run through the
// helper's own request handling, by exactly one response with a tool result.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "fuzz/support/sim_desktop.h"
#include "mcp/face.h"
#include "mcp/results.h"
#include "protocol/handle.h"
#include "base/json_value.h"

namespace qc {

namespace {
const char* const DESKTOP = R"({"user": "fuzz", "host": "fuzz", "scale": 2, "running": [
  {"id": "com.example.a", "name": "Alpha", "pid": 501, "main": 0,
   "windows": [{"id": "w", "AXRole": "AXWindow", "AXTitle": "Main", "AXPosition": [100, 50], "AXSize": [900, 700],
                "children": [{"id": "b", "AXRole": "AXButton", "AXTitle": "OK", "AXPosition": [110, 60],
                              "AXSize": [80, 20], "actions": ["AXPress"], "color": "#00ff00"}]}]}]})";

void check(const std::string& line, bool call) {
  if (line.find('\n') != std::string::npos) std::abort();
  auto parsed = parseLine(line);
  if (!parsed || !parsed->is_object() || (*parsed)["jsonrpc"] != "2.0" || !parsed->contains("id")) std::abort();
  if (parsed->contains("result") == parsed->contains("error")) std::abort();
  if (call && !(*parsed)["result"]["content"].is_array()) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  useSimDesktop(DESKTOP);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Step step = take(std::string_view(reinterpret_cast<const char*>(data), size));
  if (step.reply) check(*step.reply, false);
  if (step.call) {
    // Recordings would outlive the input; everything else runs as an agent asked.
    if (step.call->tool->name == "record_start") return 0;
    auto ask = [](const std::string& method, const Json& params) {
      Json reply = Json::object();
      respond(reply, method, params, nullptr);
      return reply;
    };
    check(answered(*step.call, callTool(*step.call->tool, step.call->arguments, ask)), true);
  }
  return 0;
}

}  // namespace qc
