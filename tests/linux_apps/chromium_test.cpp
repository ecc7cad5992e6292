// Chromium on a local page, started by the helper's `open` from a desktop entry that lacks the
// switch Chromium needs to show its pages (the helper adds it). Its text fields have no
// EditableText and are typed into; its check boxes say "check".
//
// The entry takes the place of the system's chromium.desktop on the test desktop: Chromium writes
// over its environment, so the running browser is known by its executable, as "chromium".

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/linux_apps/apps_desktop.h"
#include "base/json_value.h"

namespace qc {

namespace {
const Json CHROMIUM = {{"app", "chromium"}};

// (The Chromium suite of tests/linux_apps/read_apps_test.cpp is Chromium: one program, one fixture per name.)
class ChromiumPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    profile_ = new TempDir();
    HeadlessSession& on = appsDesktop();
    // The entry as the system's reads, with what running as root on a headless display takes.
    const std::string folder = on.desktop().environment().at("XDG_DATA_HOME") + "/applications";
    std::filesystem::create_directories(folder);
    writeFile(folder + "/chromium.desktop",
              "[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium --no-sandbox --no-first-run "
              "--disable-gpu --user-data-dir=" +
                  profile_->path() + " file://" + QC_SOURCE_DIR + "/tests/fixtures/linux_apps/page.html\n");
    on.result("open", CHROMIUM);
  }
  static void TearDownTestSuite() { delete profile_; }  // what the helper started ends with the desktop

  std::vector<Json> page() { return loadedPage(on, CHROMIUM); }

  HeadlessSession& on = appsDesktop();
  static TempDir* profile_;
};
TempDir* ChromiumPage::profile_ = nullptr;
}  // namespace

TEST_F(ChromiumPage, OpenedByTheHelperItsPageReadsWithTheFormAndHeadings) {
  auto all = page();
  for (auto [role, name] : {std::pair{"textbox", "Name"},
                            {"textbox", "Code"},
                            {"checkbox", "Agree"},
                            {"link", "Go far"},
                            {"heading", "Top"}})
    named(all, role, name);
}

TEST_F(ChromiumPage, FillTypesOverAFieldAndReadsItBack) {
  // Doubled letters and a field that already holds text: keys must not merge, and the old text goes.
  for (const std::string value : {"Grace Hopper", "Ada Lovelace", "Zoë, 1+1=2!", ""}) {
    Json name = named(page(), "textbox", "Name");
    EXPECT_EQ(on.result("fill", with(CHROMIUM, {{"ref", name["ref"]}, {"value", value}})), Json()) << value;
    EXPECT_EQ(named(page(), "textbox", "Name").value("value", ""), value);
  }
  // The field keeps three characters of six: the fill says so.
  const std::string ref = named(page(), "textbox", "Code")["ref"];
  EXPECT_EQ(on.error("fill", with(CHROMIUM, {{"ref", ref}, {"value", "abcdef"}})),
            ref + " holds \"abc\" after the fill, not the value asked; the field does not take it");
}

TEST_F(ChromiumPage, ActivateChecksABox) {
  Json box = named(page(), "checkbox", "Agree");
  EXPECT_FALSE(hasState(box, "checked"));
  EXPECT_EQ(on.result("activate", with(CHROMIUM, {{"ref", box["ref"]}})), Json());
  EXPECT_TRUE(hasState(named(page(), "checkbox", "Agree"), "checked"));
}

}  // namespace qc
