// The helper on a private headless KWin or sway session (QC_SESSION names which; one session for
// the whole program) with the GTK widget factory under Wayland, through its standard input and
// output: reading, acting, typing any character, keys, pointer, pictures and recordings, and the
// replies when the session lets the helper do nothing.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "base/json.h"
#include "tests/support/headless_session.h"
#include "tests/support/media.h"
#include "base/json_value.h"

namespace qc {

namespace {
const Json FACTORY = {{"app", "gtk3-widget-factory"}};

std::string session() {
  const char* name = std::getenv("QC_SESSION");
  return name ? name : "sway";
}

Json byRef(const std::vector<Json>& all, const std::string& ref) {
  return firstOf(all, [&](const Json& e) { return e.value("ref", "") == ref; });
}

size_t colours(const DecodedPicture& picture) {
  std::set<uint32_t> seen;
  for (uint32_t y = 0; y < picture.height; y += 2)
    for (uint32_t x = 0; x < picture.width; x += 2) seen.insert(picture.rgb(x, y));
  return seen.size();
}

// The share of pixels that are GTK's light window background (Adwaita: every channel above 200).
double light(const DecodedPicture& picture) {
  size_t hits = 0, all = 0;
  for (uint32_t y = 0; y < picture.height; y += 3)
    for (uint32_t x = 0; x < picture.width; x += 3, ++all) {
      uint32_t rgb = picture.rgb(x, y);
      hits += (rgb >> 16 & 0xff) > 200 && (rgb >> 8 & 0xff) > 200 && (rgb & 0xff) > 200;
    }
  return all ? double(hits) / double(all) : 0;
}

// One session for the whole program; each test has a helper of its own, so each makes its input
// devices afresh, as a helper that has just started does.
class Session : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    on_ = new HeadlessSession({}, "", session());
    settle();
  }
  // The widget factory builds its accessible objects on the first whole reading, which on a busy
  // machine can take one call past the helper's answer time; the helper then says to try again,
  // and so does this, once, for the whole program, before any test reads.
  static void settle() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline)
      if (on_->ask("read", FACTORY).value("error", "").find("did not answer in time") == std::string::npos) return;
  }
  static void TearDownTestSuite() {
    delete on_;
    on_ = nullptr;
  }
  void SetUp() override { on_->restartHelper(); }

  Json ask(const std::string& method, const Json& params = Json::object()) { return on_->ask(method, params); }
  Json result(const std::string& method, const Json& params = Json::object()) { return on_->result(method, params); }
  std::vector<Json> read() { return entriesOf(result("read", FACTORY)); }
  DecodedPicture decoded(const Json& object) {
    auto picture = decodePicture(object.value("data", ""));
    EXPECT_TRUE(picture) << object.dump().substr(0, 200);
    return picture.value_or(DecodedPicture{});
  }

  static HeadlessSession* on_;
};
HeadlessSession* Session::on_ = nullptr;

// Runs first, before any helper has been let in. On KWin, a helper whose trust cannot be set up
// (no kbuildsycoca5 on its PATH, its desktop file written where KWin does not look); on sway, a
// helper that reaches no compositor (the session's socket named wrongly). Either answers in hello
// that pictures are not allowed, and its commands say what to do rather than failing on something
// else.
TEST_F(Session, WhenTheSessionLetsTheHelperDoNothingItsRepliesSayWhatToDo) {
  TempDir elsewhere;
  if (session() == "kwin")
    on_->restartHelper({{"PATH", "/nonexistent"}, {"XDG_DATA_HOME", elsewhere.path()}});
  else
    on_->restartHelper({{"WAYLAND_DISPLAY", "wayland-none"}});
  Json hello = result("hello");
  ASSERT_EQ(hello["needs"].size(), 2u) << hello.dump();
  EXPECT_FALSE(hello["needs"][1].value("ok", true)) << hello.dump();  // Screen Recording
  Json click = ask("click", with(FACTORY, {{"at", {{"x", 10}, {"y", 10}}}}));
  Json shot = ask("screenshot", FACTORY);
  if (session() == "kwin") {
    EXPECT_NE(click.value("error", "").find("KWin keeps its fake input from the helper"), std::string::npos)
        << click.dump();
    EXPECT_NE(shot.value("error", "").find("KWin does not let it picture windows"), std::string::npos) << shot.dump();
  } else {
    EXPECT_NE(click.value("error", "").find("no Wayland compositor answers"), std::string::npos) << click.dump();
    EXPECT_TRUE(shot.contains("error")) << shot.dump();
  }
}

TEST_F(Session, HelloNamesTheFamilyAndReadingShowsTheWindow) {
  Json hello = result("hello");
  ASSERT_EQ(hello["needs"].size(), 2u) << hello.dump();
  for (const Json& need : hello["needs"]) {
    EXPECT_TRUE(need.value("ok", false)) << need.dump();
    EXPECT_NE(need.value("fix", "").find(session() == "kwin" ? "KWin" : "sway"), std::string::npos) << need.dump();
  }
  Json window = result("window", FACTORY);
  EXPECT_GT(window.value("width", 0.0), 300) << window.dump();
  auto all = read();
  EXPECT_FALSE(firstOf(all, [](const Json& e) { return e.value("role", "") == "checkbox"; }).is_null()) << all.size();
}

TEST_F(Session, ActivateFlipsAToggleAndFillSetsAnEntry) {
  auto all = read();
  // A plain toggle button: the header bar's menu button is a toggle too, and its open menu would
  // take the next test's click.
  auto toggle = firstOf(all, [](const Json& e) {
    return e.value("role", "") == "switch" && e.value("name", "") == "togglebutton" && e.contains("box") &&
           !hasState(e, "checked") && !hasState(e, "disabled");
  });
  ASSERT_FALSE(toggle.is_null());
  std::string ref = toggle["ref"];
  EXPECT_EQ(result("activate", with(FACTORY, {{"ref", ref}})), Json());
  auto after = until([&] { return Json(read()); },
                     [&](const Json& t) { return hasState(byRef(t.get<std::vector<Json>>(), ref), "checked"); });
  EXPECT_TRUE(hasState(byRef(after.get<std::vector<Json>>(), ref), "checked"));

  auto entry = firstOf(all, [](const Json& e) {
    return e.value("role", "") == "textbox" && e.value("value", "") == "entry" && !hasState(e, "disabled");
  });
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(result("fill", with(FACTORY, {{"ref", entry["ref"]}, {"value", "Grüße é€"}})), Json());
  EXPECT_EQ(byRef(read(), entry["ref"]).value("value", ""), "Grüße é€");
  EXPECT_EQ(result("fill", with(FACTORY, {{"ref", entry["ref"]}, {"value", "entry"}})), Json());  // as it was
}

TEST_F(Session, AClickAtACheckBoxsCentreFlipsIt) {
  auto box = firstOf(read(), [](const Json& e) {
    return e.value("role", "") == "checkbox" && e.contains("box") && !hasState(e, "checked") &&
           !hasState(e, "partly checked") && !hasState(e, "disabled");
  });
  ASSERT_FALSE(box.is_null());
  std::string ref = box["ref"];
  Json at = {{"x", box["box"]["x"].get<double>() + box["box"]["width"].get<double>() / 2},
             {"y", box["box"]["y"].get<double>() + box["box"]["height"].get<double>() / 2}};
  EXPECT_EQ(result("click", with(FACTORY, {{"at", at}})), Json());
  auto after = until([&] { return Json(read()); },
                     [&](const Json& t) { return hasState(byRef(t.get<std::vector<Json>>(), ref), "checked"); });
  EXPECT_TRUE(hasState(byRef(after.get<std::vector<Json>>(), ref), "checked"));
}

TEST_F(Session, AnyTextTypesExactlyAndKeyCombosEditIt) {
  auto entry = firstOf(read(), [](const Json& e) {
    return e.value("role", "") == "textbox" && e.value("value", "") == "entry" && !hasState(e, "disabled");
  });
  ASSERT_FALSE(entry.is_null());
  std::string ref = entry["ref"];
  auto valueNow = [&] { return byRef(read(), ref).value("value", ""); };
  EXPECT_EQ(result("fill", with(FACTORY, {{"ref", ref}, {"value", ""}})), Json());
  EXPECT_EQ(result("activate", with(FACTORY, {{"ref", ref}})), Json());
  const std::string text = "Typed Xyz-123 éß € 漢字";
  EXPECT_EQ(result("type", with(FACTORY, {{"text", text}})), Json());
  std::string typed;
  until([&] { return Json(typed = valueNow()); }, [&](const Json& v) { return v == text; });
  EXPECT_EQ(typed, text);

  EXPECT_EQ(result("key", with(FACTORY, {{"combo", "ctrl+a"}})), Json());
  EXPECT_EQ(result("key", with(FACTORY, {{"combo", "backspace"}})), Json());
  until([&] { return Json(typed = valueNow()); }, [](const Json& v) { return v == ""; });
  EXPECT_EQ(typed, "");
}

TEST_F(Session, ScrollAndDragMoveASlider) {
  // The widget factory's first horizontal slider (value 50 of 0–100 when it starts).
  auto slider = [&] {
    return firstOf(read(), [](const Json& e) {
      return e.value("role", "") == "slider" && e.contains("box") && !hasState(e, "disabled") &&
             e["box"]["width"].get<double>() > e["box"]["height"].get<double>();
    });
  };
  auto before = slider();
  ASSERT_FALSE(before.is_null()) << "no slider";
  std::string ref = before["ref"];
  auto valueOf = [&] { return byRef(read(), ref).value("value", Json()).dump(); };
  const std::string start = valueOf();
  const Json box = before["box"];
  const double midX = box["x"].get<double>() + box["width"].get<double>() / 2;
  const double midY = box["y"].get<double>() + box["height"].get<double>() / 2;
  EXPECT_EQ(result("scroll", with(FACTORY, {{"at", {{"x", midX}, {"y", midY}}}, {"by", {{"dy", -3}}}})), Json());
  std::string scrolled;
  until([&] { return Json(scrolled = valueOf()); }, [&](const Json& v) { return v != start; });
  EXPECT_NE(scrolled, start);

  // From the knob (where the value puts it) to the slider's right end.
  EXPECT_EQ(
      result("drag",
             with(FACTORY, {{"from", {{"x", midX}, {"y", midY}}},
                            {"to", {{"x", box["x"].get<double>() + box["width"].get<double>() - 2}, {"y", midY}}}})),
      Json());
  std::string dragged;
  until([&] { return Json(dragged = valueOf()); }, [&](const Json& v) { return v != scrolled; });
  EXPECT_NE(dragged, scrolled);
}

TEST_F(Session, AScreenshotShowsTheWindowAndARecordingHasFrames) {
  Json window = result("window", FACTORY);
  DecodedPicture picture = decoded(result("screenshot", FACTORY));
  EXPECT_NEAR(picture.width, window.value("width", 0.0), 2);
  EXPECT_GT(colours(picture), 100u);
  EXPECT_GT(light(picture), 0.5);  // GTK's light grey, not black and not another window

  Json started = result("record_start", {{"app", "gtk3-widget-factory"}, {"seconds", 30}});
  const std::string name = started.value("recording", "");
  ASSERT_FALSE(name.empty()) << started.dump();
  // The recording's length is the point here, not a wait for something to happen.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Json stopped = result("record_stop", {{"recording", name}});
  ASSERT_TRUE(stopped.contains("path")) << stopped.dump();
  auto file = probeMedia(stopped["path"].get<std::string>());
  ASSERT_TRUE(file);
  const Track* video = file->find("h264");
  ASSERT_TRUE(video);
  EXPECT_GT(file->seconds, 2.5);
  EXPECT_GT(video->frames, 1);
  Json taken = result("frames", {{"recording", name}, {"count", 2}});
  ASSERT_EQ(taken["frames"].size(), 2u);
  for (const Json& frame : taken["frames"]) EXPECT_GT(light(decoded(frame)), 0.5);
}

// Killed at any moment, from its first second on, a recording plays up to about then.
TEST_F(Session, ARecordingKilledAtAnyMomentPlaysUpToAboutThen) {
  const std::string cache = on_->home().file("killed-cache");
  for (int seconds : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(seconds) + " s");
    on_->restartHelper({{"XDG_CACHE_HOME", cache}});
    Json started = result("record_start", {{"app", "gtk3-widget-factory"}, {"seconds", 30}});
    const std::string name = started.value("recording", "");
    ASSERT_FALSE(name.empty()) << started.dump();
    // The recording's time starts with its first fragment on disk: on a busy machine the
    // compositor's first picture can come well after the reply to record_start.
    std::string file;
    auto fragmented = [&] {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(cache))
        if (entry.path().filename() == name + ".mp4") file = entry.path().string();
      if (file.empty()) return false;
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return bytes.find("moof") != std::string::npos;
    };
    const auto waited = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fragmented() && std::chrono::steady_clock::now() < waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fragmented()) << "no fragment of " << name << " within 20 s";
    const auto began = std::chrono::steady_clock::now();
    // The recording's length is the point here, not a wait for something to happen.
    std::this_thread::sleep_until(began + std::chrono::seconds(seconds));
    ::kill(on_->helperPid(), SIGKILL);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    on_->restartHelper();
    auto seen = decodeVideo(file);
    ASSERT_TRUE(seen) << "the file does not play (" << std::filesystem::file_size(file) << " bytes)";
    EXPECT_GT(seen->pictures, 0);
    EXPECT_NEAR(seen->seconds, recorded, 1.5);
  }
}

}  // namespace

}  // namespace qc
