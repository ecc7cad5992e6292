// `quorvane-control mcp` on a private headless desktop with the GTK widget factory: an MCP agent
// reads the real window and clicks a check box it read.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/headless.h"
#include "base/json_value.h"

namespace qc {

namespace {
const Json FACTORY = {{"app", "gtk3-widget-factory"}};

Json with(Json params, const Json& more) {
  for (auto& [key, value] : more.items()) params[key] = value;
  return params;
}

bool checked(const Json& entry) {
  for (const Json& state : entry.value("states", Json::array()))
    if (state == "checked" || state == "partly checked") return true;
  return false;
}
}  // namespace

TEST(McpOnLinux, AnAgentReadsTheWidgetFactoryAndClicksACheckBoxItRead) {
  HeadlessDesktop desktop;
  TempDir home;
  Environment env = desktop.environment();
  env["HOME"] = home.path();
  Child helper({helperPath(), "mcp"}, env);
  int asked = 0;
  auto call = [&](const std::string& tool, const Json& arguments) {
    Json request = {{"jsonrpc", "2.0"},
                    {"id", ++asked},
                    {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", arguments}}}};
    std::string line = helper.ask(request.dump(), 60);
    Json reply = Json::parse(line.empty() ? "{}" : line);
    EXPECT_EQ(reply.value("id", Json()), asked) << line;
    Json result = reply.value("result", Json::object());
    EXPECT_FALSE(result.value("isError", false)) << tool << ": " << line.substr(0, 400);
    return result;
  };
  auto read = [&] {
    return Json::parse(
        call("read", with(FACTORY, {{"filter", "interactive"}}))["content"][0]["text"].get<std::string>());
  };

  Json entries = read();
  Json box;
  std::string ref;
  for (const Json& entry : entries)
    if (entry.value("role", "") == "checkbox" && entry.contains("box") && !checked(entry) &&
        entry.value("states", Json::array()).empty()) {
      ref = entry["ref"];
      box = entry["box"];
      break;
    }
  ASSERT_FALSE(ref.empty()) << entries.dump().substr(0, 2000);

  // The box a check box draws is at its left end, halfway down; positions are window points.
  Json at = {{"x", box["x"].get<double>() + 8}, {"y", box["y"].get<double>() + box["height"].get<double>() / 2}};
  EXPECT_EQ(call("click", with(FACTORY, {{"at", at}}))["content"][0]["text"], "null");
  bool flipped = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
       !flipped && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    for (const Json& entry : read())
      if (entry.value("ref", "") == ref) flipped = checked(entry);
  EXPECT_TRUE(flipped) << ref;

  // The window's picture fits the caps as it is: one picture pixel per window point.
  Json shot = call("screenshot", FACTORY);
  ASSERT_EQ(shot["content"].size(), 2u);
  EXPECT_EQ(shot["content"][1]["type"], "image");
  EXPECT_NE(shot["content"][0]["text"].get<std::string>().find("Window point = picture pixel × 1."), std::string::npos)
      << shot["content"][0]["text"];
  helper.closeInput();
  EXPECT_EQ(helper.wait(), 0);
}

}  // namespace qc
