// Screenshots through the executable on a simulated desktop: sizes, names, pixels and failures.

#include <gtest/gtest.h>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/helper_session.h"
#include "tests/support/media.h"
#include "base/json_value.h"

namespace qc {

namespace {
// A 1000 × 800 window at (100, 50) with a red button, a blue group and a green text inside it; an
// 800 × 600 window; windows the capture system cannot see or sees elsewhere.
const char* const DESKTOP = R"({"running": [
  {"id": "com.example.paint", "name": "Paint", "pid": 501, "main": 0, "windows": [
    {"id": "w", "AXRole": "AXWindow", "AXPosition": [100, 50], "AXSize": [1000, 800], "color": "#eeeeee", "children": [
      {"AXRole": "AXButton", "AXPosition": [120, 60], "AXSize": [50, 20], "color": "#ff0000"},
      {"AXRole": "AXGroup", "AXPosition": [300, 300], "AXSize": [400, 200], "color": "#0000ff", "children": [
        {"AXRole": "AXStaticText", "AXPosition": [320, 320], "AXSize": [100, 30], "color": "#00ff00"}]}]}]},
  {"id": "com.example.small", "pid": 502, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [0, 0], "AXSize": [800, 600]}]},
  {"id": "com.example.hidden", "pid": 503, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [0, 0], "AXSize": [300, 200], "onscreen": false}]},
  {"id": "com.example.moved", "pid": 504, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [10, 10], "AXSize": [300, 200], "capture-frame": [12, 10, 300, 200]}]},
  {"id": "com.example.near", "pid": 505, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [10, 10], "AXSize": [300, 200], "capture-frame": [11.5, 8.5, 301.9, 120]}]}
]})";

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override { desktop(DESKTOP); }
  void desktop(const std::string& json) { writeFile(dir.file("desktop.json"), json); }
  // One reply per request, in order, from a helper started for them.
  std::vector<Json> ask(const std::vector<Json>& requests) {
    HelperSession helper({{"QUORVANE_CONTROL_DESKTOP", dir.file("desktop.json")}, {"HOME", dir.path()}});
    std::vector<Json> replies;
    for (const Json& request : requests) replies.push_back(helper.reply("screenshot", request));
    return replies;
  }
  TempDir dir;
};

Json paint(Json extra = Json::object()) {
  extra["app"] = "com.example.paint";
  return extra;
}
Json region(double x, double y, double width, double height) {
  return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}
}  // namespace

TEST_F(Screenshot, RegionsAreCutEnlargedAndNamed) {
  struct Case {
    Json params;
    uint32_t width, height;
    std::string name;
  } cases[] = {
      {paint(), 1000, 800, "screenshot.png"},
      {paint({{"region", region(0, 0, 100, 50)}}), 400, 200, "zoom.png"},                          // four times
      {{{"app", "com.example.small"}, {"region", region(0, 0, 600, 100)}}, 800, 133, "zoom.png"},  // 4/3, truncated
      {paint({{"region", region(0, 0, 1000, 800)}}), 1000, 800, "zoom.png"},                       // never shrunk
      {paint({{"region", region(500, 400, 1500, 1000)}}), 1500, 1000, "zoom.png"},  // beyond the window: its own size
      {paint({{"region", region(0, 0, 0.5, 10)}}), 1000, 800, "zoom.png"},          // unusable: the whole window
      {paint({{"region", nullptr}}), 1000, 800, "zoom.png"},
      {paint({{"region", {{"x", 0}, {"y", 0}, {"width", "10"}, {"height", 10}}}}), 1000, 800, "zoom.png"},
      {paint({{"region", {{"x", 0}, {"width", 10}, {"height", 10}}}}), 1000, 800, "zoom.png"},
  };
  std::vector<Json> requests;
  for (const auto& c : cases) requests.push_back(c.params);
  auto replies = ask(requests);
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(cases[i].params.dump());
    const Json& result = replies[i]["result"];
    ASSERT_TRUE(result.is_object()) << replies[i].dump();
    EXPECT_EQ(result.size(), 3u);
    EXPECT_EQ(result["mime"], "image/png");
    EXPECT_EQ(result["name"], cases[i].name);
    auto picture = decodePicture(result["data"].get<std::string>());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, cases[i].width);
    EXPECT_EQ(picture->height, cases[i].height);
  }
}

TEST_F(Screenshot, RegionsWithoutAreaOrBeyondReasonFail) {
  auto replies = ask({
      paint({{"region", region(1000, 0, 10, 10)}}),       // wholly right of the window
      paint({{"region", region(-500, -500, 100, 100)}}),  // wholly above and left
      paint({{"region", region(0, 900, 10, 10)}}),        // wholly below
      paint({{"region", region(0, 0, 100000, 100000)}}),  // would be 40 GB of pixels
      paint({{"region", region(-1e308, -1e308, 1.5e308, 1.5e308)}}),
      paint({{"region", region(0, 0, 4000, 3200)}}),  // exactly four times the window still works
  });
  EXPECT_EQ(replies[0]["error"], "that region has no area in the window");
  EXPECT_EQ(replies[1]["error"], "that region has no area in the window");
  EXPECT_EQ(replies[2]["error"], "that region has no area in the window");
  EXPECT_EQ(replies[3]["error"], "the region could not be enlarged");
  EXPECT_EQ(replies[4]["error"], "the region could not be enlarged");
  ASSERT_TRUE(replies[5].contains("result")) << replies[5].dump();
  auto large = decodePicture(replies[5]["result"]["data"].get<std::string>());
  ASSERT_TRUE(large);
  EXPECT_EQ(large->width, 4000u);
  EXPECT_EQ(large->height, 3200u);
}

TEST_F(Screenshot, ElementsArePaintedWhereTheyAre) {
  auto replies = ask({paint(), paint({{"region", region(0, 0, 100, 50)}})});
  auto whole = decodePicture(replies[0]["result"]["data"].get<std::string>());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->rgb(40, 20), 0xff0000u);    // the button at (20, 10) in the window
  EXPECT_EQ(whole->rgb(19, 20), 0xeeeeeeu);    // just left of it: the window's colour
  EXPECT_EQ(whole->rgb(250, 300), 0x0000ffu);  // the group
  EXPECT_EQ(whole->rgb(230, 280), 0x00ff00u);  // the text, painted over the group
  EXPECT_EQ(whole->rgb(999, 799), 0xeeeeeeu);

  // Enlarged four times, the button's inside keeps its exact colour.
  auto zoomed = decodePicture(replies[1]["result"]["data"].get<std::string>());
  ASSERT_TRUE(zoomed);
  EXPECT_EQ(zoomed->rgb(4 * 40, 4 * 20), 0xff0000u);
  EXPECT_EQ(zoomed->rgb(4 * 5, 4 * 40), 0xeeeeeeu);
}

TEST_F(Screenshot, ScreensWithMorePixelsPerPointGiveLargerPictures) {
  std::string scaled = DESKTOP;
  scaled.replace(scaled.find('{'), 1, R"({"scale": 2, )");
  desktop(scaled);
  auto replies = ask({paint(), paint({{"region", region(0, 0, 100, 50)}})});
  auto whole = decodePicture(replies[0]["result"]["data"].get<std::string>());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 2000u);
  EXPECT_EQ(whole->height, 1600u);
  EXPECT_EQ(whole->rgb(80, 40), 0xff0000u);
  EXPECT_EQ(whole->rgb(38, 40), 0xeeeeeeu);
  // The region is still enlarged from its size in points.
  auto zoomed = decodePicture(replies[1]["result"]["data"].get<std::string>());
  ASSERT_TRUE(zoomed);
  EXPECT_EQ(zoomed->width, 400u);
  EXPECT_EQ(zoomed->height, 200u);
  EXPECT_EQ(zoomed->rgb(160, 80), 0xff0000u);
}

TEST_F(Screenshot, WindowsTheCaptureSystemCannotMatchAreNotPictured) {
  const std::string offscreen =
      "the window is not on the screen to be pictured; it may be minimised or on another desktop";
  auto replies = ask({
      {{"app", "com.example.hidden"}},
      {{"app", "com.example.moved"}},  // left edges 2 points apart
      {{"app", "com.example.near"}},   // within 2 points; heights are not compared
  });
  EXPECT_EQ(replies[0]["error"], offscreen);
  EXPECT_EQ(replies[1]["error"], offscreen);
  ASSERT_TRUE(replies[2].contains("result")) << replies[2].dump();
  auto picture = decodePicture(replies[2]["result"]["data"].get<std::string>());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 300u);
  EXPECT_EQ(picture->rgb(150, 100), 0xffffffu);  // windows are white unless they say otherwise
}

TEST_F(Screenshot, TheTargetComesFirstThenThePermission) {
  std::string refused = DESKTOP;
  refused.replace(refused.find('{'), 1, R"({"capture": false, )");
  desktop(refused);
  auto replies = ask({{{"app", "com.example.nothing"}}, paint()});
  EXPECT_EQ(replies[0]["error"], "com.example.nothing is not running; open it first");
  EXPECT_EQ(replies[1]["error"],
            "Screen Recording is not allowed for this program; allow it in System Settings, Privacy & Security, "
            "Screen & System Audio Recording");
}

}  // namespace qc
