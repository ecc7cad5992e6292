/*
 * Turns one line of JSON-RPC into a step: a finished reply, a tool call or a cancellation. The
 * entry point checks the message's shape and sorts notifications from requests, then hands
 * requests on to be dispatched by method. Tool calls are not run here: the step carries the id,
 * tool and arguments out, and the caller brings the tool's result back to be wrapped as the
 * response line.
 */
#include "mcp/face.h"

#include <array>

#include "mcp/results.h"
#include "mcp/version.h"
#include "process/globals.h"
#include "base/json_value.h"

namespace qc {

namespace {
constexpr int PARSE_ERROR = -32700, INVALID_REQUEST = -32600, UNKNOWN_METHOD = -32601, INVALID_PARAMS = -32602,
              UNSUPPORTED_VERSION = -32022;
// Newest first: the first entry is what `initialize` offers a client whose version is not listed.
constexpr std::array LEGACY_VERSIONS{"2025-11-25", "2025-06-18", "2025-03-26"};
constexpr const char* VERSION_KEY = "io.modelcontextprotocol/protocolVersion";
// The tools never change while the process runs.
constexpr int64_t CACHE_MS = 3600000;
// Ids and versions come back in replies: longer ones would make any reply as long as the request.
constexpr size_t LONGEST_ID = 256;

std::string line(const Json& message) {
  auto text = encode(message);
  return text ? *text : std::string();
}

// The message is clipped because it may repeat a method or tool name of the client's choosing;
// `data` is left out when null.
std::string errorLine(const Json& id, int code, const std::string& message, Json data = nullptr) {
  Json error = {{"code", code}, {"message", clipped(message)}};
  if (!data.is_null()) error["data"] = std::move(data);
  return line({{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}});
}

std::string resultLine(const Json& id, Json result, bool modern) {
  if (modern) result["resultType"] = "complete";
  return line({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

Json supported() {
  Json versions = Json::array({MODERN_VERSION});
  for (const char* version : LEGACY_VERSIONS) versions.push_back(version);
  return versions;
}

Json serverInfo() { return {{"name", "quorvane-control"}, {"title", NAME}, {"version", VERSION}}; }

// Built on the first call and shared afterwards; initialization of a local static is thread-safe.
// The `qc::` is needed because the local `listed` hides the function.
const Json& toolList() {
  static const Json list = [] {
    Json listed = Json::array();
    for (const Tool& each : tools()) listed.push_back(qc::listed(each));
    return listed;
  }();
  return list;
}

// A listed version is echoed back. Anything else, including a missing version or the modern one,
// gets the first legacy entry, and the client decides whether to go on.
Json initialized(const Json& params) {
  std::string version = LEGACY_VERSIONS[0];
  if (const std::string* asked = stringMember(params, "protocolVersion"))
    for (const char* known : LEGACY_VERSIONS)
      if (*asked == known) version = known;
  return {{"protocolVersion", version},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"serverInfo", serverInfo()},
          {"instructions", INSTRUCTIONS}};
}

Json discovered() {
  return {{"supportedVersions", supported()},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"_meta", {{"io.modelcontextprotocol/serverInfo", serverInfo()}}},
          {"instructions", INSTRUCTIONS},
          {"ttlMs", CACHE_MS},
          {"cacheScope", "public"}};
}

// A value of the request as a reply repeats it: a long string cut, any other long value left out.
Json echoed(const Json& value) {
  if (value.is_string()) return clipped(value.get_ref<const std::string&>(), LONGEST_ID);
  auto text = encode(value);
  return text && text->size() <= LONGEST_ID ? value : Json();
}

Step reply(std::string text) {
  Step step;
  step.reply = std::move(text);
  return step;
}

// A request with an id: answered here, or a tool call.
Step request(const Json& id, const std::string& method, const Json& params) {
  // Stays false unless `_meta` names the modern version. A legacy version there is accepted but
  // gets the plain result form; any other value, even a non-string, is refused before the method
  // is looked at.
  bool modern = false;
  if (auto meta = params.find("_meta"); meta != params.end() && meta->is_object() && meta->contains(VERSION_KEY)) {
    const Json& version = (*meta)[VERSION_KEY];
    bool known = version == MODERN_VERSION;
    for (const char* legacy : LEGACY_VERSIONS) known = known || version == legacy;
    if (!known)
      return reply(errorLine(id, UNSUPPORTED_VERSION, "Unsupported protocol version",
                             {{"supported", supported()}, {"requested", echoed(version)}}));
    modern = version == MODERN_VERSION;
  }

  // The form of these two answers is fixed by the method, whatever `_meta` said: `initialize` is
  // always legacy, `server/discover` always modern.
  if (method == "initialize") return reply(resultLine(id, initialized(params), false));
  if (method == "ping") return reply(resultLine(id, Json::object(), modern));
  if (method == "server/discover") return reply(resultLine(id, discovered(), true));
  if (method == "tools/list") {
    Json result = {{"tools", toolList()}};
    if (modern) {
      result["ttlMs"] = CACHE_MS;
      result["cacheScope"] = "public";
    }
    return reply(resultLine(id, std::move(result), modern));
  }
  if (method == "tools/call") {
    const std::string* name = stringMember(params, "name");
    if (!name) return reply(errorLine(id, INVALID_PARAMS, "tools/call needs the tool's name in `name`"));
    const Tool* called = tool(*name);
    if (!called)
      return reply(errorLine(id, INVALID_PARAMS, "there is no tool called " + *name + "; tools/list names them"));
    // Missing or null arguments become an empty object, so the tool always receives an object.
    Json arguments = Json::object();
    if (auto given = params.find("arguments"); given != params.end() && !given->is_null()) {
      if (!given->is_object()) return reply(errorLine(id, INVALID_PARAMS, "`arguments` must be an object"));
      arguments = *given;
    }
    Step step;
    step.call = ToolCall{id, called, std::move(arguments), modern};
    return step;
  }
  return reply(errorLine(id, UNKNOWN_METHOD, "this server has no method " + method));
}
}  // namespace

Step take(std::string_view text) {
  // Lines are split at the line feed alone, so a CRLF sender leaves a carriage return here.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  auto message = parseLine(text);
  if (!message) return reply(errorLine(nullptr, PARSE_ERROR, "the line is not JSON"));
  if (!message->is_object()) return reply(errorLine(nullptr, INVALID_REQUEST, "a message is one JSON object"));

  auto id = message->find("id");
  auto method = message->find("method");
  if (method == message->end()) {
    // A response to a request of ours: this server sends none, so there is nothing to match.
    if (message->contains("result") || message->contains("error")) return {};
    return reply(errorLine(id == message->end() ? Json() : *id, INVALID_REQUEST, "a request names its `method`"));
  }
  const Json* params = nullptr;
  // Params that are not an object, such as an array, count as absent.
  if (auto given = message->find("params"); given != message->end() && given->is_object()) params = &*given;
  static const Json none = Json::object();

  // Without an id this is a notification and gets no reply, not even for a wrong `jsonrpc`. An
  // explicit null id is still a request.
  if (id == message->end()) {
    Step step;
    if (*method == "notifications/cancelled" && params && params->contains("requestId"))
      step.cancel = (*params)["requestId"];
    return step;  // other notifications need nothing
  }
  // Checked before the id is repeated in any reply to a request with a method, so the refusal
  // itself carries null. The quotes count: a string of 254 plain ASCII letters encodes to 256
  // bytes and passes, one of 255 does not.
  if (auto text = encode(*id); !text || text->size() > LONGEST_ID)
    return reply(errorLine(nullptr, INVALID_REQUEST,
                           "a request's `id` takes at most " + std::to_string(LONGEST_ID) + " bytes of JSON"));
  auto version = message->find("jsonrpc");
  // The string check must precede the `get` below, which throws on any other type.
  if (version == message->end() || *version != "2.0" || !method->is_string())
    return reply(errorLine(*id, INVALID_REQUEST, "a request is JSON-RPC 2.0 with a string `method`"));
  return request(*id, method->get<std::string>(), params ? *params : none);
}

// `result` must be the text of an object with at least one member and no leading space. Its
// opening brace is dropped in favour of the one written here, and its own closing brace ends the
// result. For id 7, {"content":[]} becomes {"jsonrpc":"2.0","id":7,"result":{"content":[]}}.
std::string answered(const ToolCall& call, std::string_view result) {
  // The result is spliced in as it is: written again it would cost as much as the command.
  std::string text = R"({"jsonrpc":"2.0","id":)" + line(call.id) + R"(,"result":{)";
  // Ends in a comma, which is why the result may not be an empty object.
  if (call.modern) text += R"("resultType":"complete",)";
  text.append(result.substr(1));
  text += "}";
  return text;
}

}  // namespace qc
