// The MCP face: its tools against the command table, the picture caps, and MCP agents of the
// menu-bar application (the protocol itself is driven by the official client, tests/mcp/client).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mcp/face.h"
#include "mcp/fit.h"
#include "mcp/results.h"
#include "mcp/tools.h"
#include "protocol/answer.h"
#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

TEST(McpTools, EveryCommandIsOneToolInTheTableOrder) {
  std::vector<std::string_view> named;
  for (const Tool& tool : tools()) named.push_back(tool.name);
  // A command added to the table without its tool (or a tool left over) fails here.
  EXPECT_EQ(named, methods());
  for (const Tool& tool : tools()) {
    EXPECT_EQ(tool.inputSchema["type"], "object") << tool.name;
    EXPECT_EQ(tool.inputSchema["additionalProperties"], false) << tool.name;
    // Every required member is described.
    for (const Json& required : tool.inputSchema.value("required", Json::array()))
      EXPECT_TRUE(tool.inputSchema["properties"].contains(required.get<std::string>())) << tool.name << " " << required;
  }
}

TEST(McpPictures, AreScaledEvenlyDownToTheCapsAndNeverUp) {
  struct Case {
    Pixels given, expected;
  } cases[] = {
      {{1366, 741}, {1366, 741}},    // within both caps
      {{1568, 700}, {1568, 700}},    // the long side at its cap
      {{1200, 958}, {1200, 958}},    // 1 149 600 pixels: just within the area
      {{3000, 300}, {1568, 156}},    // the long side decides
      {{1500, 1500}, {1072, 1072}},  // the area decides
      {{4000, 2400}, {1384, 830}},   // a retina window
      {{20000, 1}, {1568, 1}},       // never below one pixel
      {{1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    Pixels got = fitted(c.given);
    EXPECT_EQ(got, c.expected) << c.given.width << "×" << c.given.height << " gave " << got.width << "×" << got.height;
    EXPECT_LE(int64_t{got.width} * got.height, LARGEST_AREA);
    EXPECT_LE(std::max(got.width, got.height), LONGEST_SIDE);
  }
}

namespace {
// Text of `size` bytes made of `piece` over and over.
std::string repeated(std::string_view piece, size_t size) {
  std::string text;
  while (text.size() + piece.size() <= size) text += piece;
  return text;
}
}  // namespace

// Escaping can make an answer several times longer than its text: the cap holds for what is sent.
TEST(McpCaps, ToolResultsAreMeasuredAsWrittenAndSentWhole) {
  struct Case {
    const char* what;
    Json answer;
    bool refused;
  } cases[] = {
      {"quotes and backslashes", {{"text", repeated("\"\\", 300000)}}, true},
      {"control characters", {{"text", repeated("\x01\n\t", 240000)}}, true},
      {"non-ASCII text", {{"text", repeated("é☃", 600000)}}, true},
      {"plain text an object sends twice", {{"text", repeated("abcd", 520000)}}, false},
      {"a string sent once", repeated("abcdefgh", 1000000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = callTool(*tool("read"), Json::object(), [&](const std::string&, const Json&) {
      return Json{{"result", c.answer}};
    });
    EXPECT_LE(line.size(), LONGEST_TEXT);
    Json sent = Json::parse(line);
    EXPECT_EQ(sent.value("isError", false), c.refused);
    const std::string text = sent["content"][0]["text"];
    if (c.refused) {
      EXPECT_TRUE(text.starts_with("the answer is ")) << text.substr(0, 200);
      EXPECT_NE(text.find(" bytes, more than the 1048576 an MCP host takes"), std::string::npos);
    } else {
      EXPECT_EQ(Json::parse(text), c.answer);  // sent whole, nothing cut
    }
  }
}

// Sentences that quote what they were given are cut, at a character, with an ellipsis, and every
// reply stays one valid JSON-RPC line.
TEST(McpCaps, LongErrorsAreCutAndRepliesStayValid) {
  const std::string huge = repeated("no \"such\" thing\x02 é☃ \\ ", 16 << 20);
  std::string errorResult = callTool(*tool("read"), Json::object(), [&](const std::string&, const Json&) {
    return Json{{"error", "could not read " + huge}};
  });
  Json failedResult = Json::parse(errorResult);
  EXPECT_EQ(failedResult["isError"], true);
  const std::string sentence = failedResult["content"][0]["text"];
  EXPECT_TRUE(sentence.starts_with("could not read no \"such\" thing"));
  EXPECT_TRUE(sentence.ends_with("…"));
  EXPECT_LE(Json(sentence).dump().size(), LONGEST_ERROR + 2);

  struct Case {
    const char* what;
    Json request;
    Json id;
    int code;
    const char* starts;
  } cases[] = {
      {"an unknown method",
       {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "x/" + huge}},
       7,
       -32601,
       "this server has no method x/no \"such"},
      {"an unknown tool",
       {{"jsonrpc", "2.0"}, {"id", 8}, {"method", "tools/call"}, {"params", {{"name", huge}}}},
       8,
       -32602,
       "there is no tool called no \"such"},
      {"a long id",
       {{"jsonrpc", "2.0"}, {"id", huge}, {"method", "ping"}},
       nullptr,
       -32600,
       "a request's `id` takes at most"},
      {"a long protocol version",
       {{"jsonrpc", "2.0"},
        {"id", 9},
        {"method", "ping"},
        {"params", {{"_meta", {{"io.modelcontextprotocol/protocolVersion", huge}}}}}},
       9,
       -32022,
       "Unsupported protocol version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Step step = take(c.request.dump());
    ASSERT_TRUE(step.reply);
    EXPECT_LE(step.reply->size(), 2 * LONGEST_ERROR);
    Json reply = Json::parse(*step.reply);
    EXPECT_EQ(reply["jsonrpc"], "2.0");
    EXPECT_EQ(reply["id"], c.id);
    EXPECT_EQ(reply["error"]["code"], c.code);
    const std::string message = reply["error"]["message"];
    EXPECT_TRUE(message.starts_with(c.starts)) << message.substr(0, 200);
  }
}

TEST(McpCaps, ClippingCutsAtACharacterAndCountsEscapes) {
  struct Case {
    std::string text;
    size_t longest;
    std::string expected;
  } cases[] = {
      {"abcdef", 6, "abcdef"},  // fits exactly
      {"abcdefg", 6, "abc…"},   // the ellipsis takes three bytes
      {"éééé", 7, "éé…"},       // never inside a character
      {"ééé", 6, "ééé"},
      {"a\"b\"c", 6, "a\"…"},  // a quote is written as two bytes
      {"\x01\x01"
       "bc",
       9, "\x01…"},  // a control character as six
  };
  for (const Case& c : cases) EXPECT_EQ(clipped(c.text, c.longest), c.expected) << c.text;
}

namespace {
std::string call(int id, const std::string& tool, const Json& arguments) {
  return Json{
      {"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}}
      .dump();
}

// The tool result of a reply line.
Json result(const std::string& line) {
  Json reply = Json::parse(line);
  EXPECT_TRUE(reply.contains("result")) << line;
  return reply["result"];
}

// Chooses the status menu's item with this title, as the person at the machine does.
void choose(Desk& desk, const std::string& title) {
  Json menu = desk.bar({{"do", "open"}});
  for (size_t i = 0; i < menu.size(); ++i)
    if (menu[i].value("title", "") == title) {
      ASSERT_EQ(desk.bar({{"do", "click"}, {"path", {i}}}), Json({{"ok", true}}));
      return;
    }
  FAIL() << "no item " << title << " in " << menu;
}
}  // namespace

TEST(McpTray, AnMcpAgentStartsTheApplicationIsListedAndIsRefusedWhilePaused) {
  Desk desk;
  ASSERT_FALSE(std::filesystem::exists(desk.socket()));
  Child agent({desk.bundle.executable, "mcp"}, desk.env());
  Json opened = Json::parse(agent.ask(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})",
      30));
  EXPECT_EQ(opened["result"]["serverInfo"]["title"], "Helper");
  // It started the application from its bundle and holds a connection there from the start.
  ASSERT_TRUE(desk.serving());

  Json named = result(agent.ask(call(2, "window", {{"app", "com.example.app"}}), 30));
  EXPECT_EQ(named["isError"], true);  // the app has no window; the sentence is the helper's
  // The connection that saw it serve goes a moment later; the MCP agent's stays.
  int asked = 100;
  Json listed;
  EXPECT_TRUE(eventually([&] {
    listed = Json::parse(
        result(agent.ask(call(++asked, "sessions", Json::object()), 30))["content"][0]["text"].get<std::string>());
    return listed.size() == 1;
  })) << listed;
  EXPECT_EQ(listed[0]["app"], "Example");

  choose(desk, "Pause");
  Json refused = result(agent.ask(call(4, "apps", Json::object()), 30));
  EXPECT_EQ(
      refused,
      Json::parse(
          R"({"content":[{"type":"text","text":"Helper is paused by the person at this machine"}],"isError":true})"));
  // hello still answers, and the protocol itself is not the person's to pause.
  EXPECT_EQ(result(agent.ask(call(5, "hello", Json::object()), 30)).value("isError", false), false);
  EXPECT_EQ(Json::parse(agent.ask(R"({"jsonrpc":"2.0","id":6,"method":"ping"})"))["result"], Json::object());

  choose(desk, "Resume");
  EXPECT_EQ(result(agent.ask(call(7, "apps", Json::object()), 30)).value("isError", false), false);
  agent.closeInput();
  EXPECT_EQ(agent.wait(), 0);
}

TEST(McpTray, WhenTheApplicationCannotBeReachedToolCallsSaySo) {
  Desk desk;
  // The application it starts cannot serve (its socket path is too long): the relay's own words come
  // back as the error of every call.
  std::string deep = desk.dir.file("deep/" + std::string(120 - desk.dir.path().size(), 'x'));
  Child agent({desk.bundle.executable, "mcp"}, {{"QUORVANE_CONTROL_DESKTOP", desk.desktopFile()}, {"HOME", deep}});
  Json refused = result(agent.ask(call(1, "hello", Json::object()), 60));
  EXPECT_EQ(
      refused,
      Json::parse(
          R"({"content":[{"type":"text","text":"Helper is not running; open it from Applications"}],"isError":true})"));
  agent.closeInput();
  EXPECT_EQ(agent.wait(), 0);
}

}  // namespace qc
