// GNOME Calculator, a GTK 4 application: its elements say SENSITIVE and never ENABLED, its places
// are relative to its window, and its X window is larger than the window by the border it draws.

#include <gtest/gtest.h>
#include <filesystem>

#include "tests/linux_apps/apps_desktop.h"
#include "tests/support/media.h"
#include "base/json_value.h"

namespace qc {

namespace {
const Json CALCULATOR = {{"app", "org.gnome.Calculator"}};

// A calculator key's entry: its name is the key's text (GTK 4 may say it twice).
bool isKey(const Json& entry, const std::string& key) {
  const std::string name = entry.value("name", "");
  return entry.value("role", "") == "button" && (name == key || name == key + " " + key);
}
}  // namespace

TEST(Calculator, ComputesTwelveTimesThirtyFourByActivatingItsKeysAndIsPicturedAndRecorded) {
  HeadlessSession& on = appsDesktop();
  on.result("open", CALCULATOR);
  Json window = until([&] { return on.ask("window", CALCULATOR); }, [](const Json& r) { return r.contains("result"); });
  ASSERT_TRUE(window.contains("result")) << window.dump();
  const int width = window["result"].value("width", 0), height = window["result"].value("height", 0);

  auto keys = entriesOf(on.result("read", with(CALCULATOR, {{"filter", "interactive"}})));
  for (const std::string key : {"1", "2", "×", "3", "4", "="}) {
    Json entry = firstOf(keys, [&](const Json& e) { return isKey(e, key); });
    ASSERT_TRUE(entry.is_object()) << "no key " << key;
    EXPECT_FALSE(hasState(entry, "disabled")) << entry.dump();
    EXPECT_EQ(on.result("activate", with(CALCULATOR, {{"ref", entry["ref"]}})), Json()) << key;
  }
  auto showsResult = [](const Json& tree) {
    for (const Json& e : entriesOf(tree))
      if (e.value("value", "") == "408" || e.value("name", "") == "408") return true;
    return false;
  };
  EXPECT_TRUE(showsResult(until([&] { return on.result("read", CALCULATOR); }, showsResult)));

  // The picture is the window a person sees, without the border around it.
  auto picture = decodePicture(on.result("screenshot", CALCULATOR).value("data", ""));
  ASSERT_TRUE(picture);
  EXPECT_EQ(int(picture->width), width);
  EXPECT_EQ(int(picture->height), height);

  Json started = on.result("record_start", with(CALCULATOR, {{"seconds", 10}}));
  ASSERT_TRUE(started.contains("recording")) << started.dump();
  // The recording's length is the point here, not a wait for something to happen.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Json stopped = on.result("record_stop", {{"recording", started["recording"]}});
  ASSERT_TRUE(stopped.contains("path")) << stopped.dump();
  auto file = probeMedia(stopped["path"].get<std::string>());
  ASSERT_TRUE(file);
  const Track* video = file->find("h264");
  ASSERT_TRUE(video);
  EXPECT_EQ(video->width, width / 2 * 2);
  EXPECT_GT(video->frames, 0);
}

}  // namespace qc
