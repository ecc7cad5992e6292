// Firefox ESR on a local page: its text fields answer yes to setting their text and keep the old
// one, its check boxes say "check" and its links "jump", and it scrolls after answering.

#include <gtest/gtest.h>
#include <fstream>

#include "tests/linux_apps/apps_desktop.h"
#include "base/json_value.h"

namespace qc {

namespace {
const Json FIREFOX = {{"app", "firefox-esr"}};

class Firefox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    profile_ = new TempDir();
    // No first-run pages, no update or report prompts: the fixture is the only page.
    std::ofstream prefs(profile_->file("user.js"));
    prefs << "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
             "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
             "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
             "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
             "user_pref(\"app.update.auto\", false);\n"
             "user_pref(\"browser.tabs.warnOnClose\", false);\n";
    prefs.close();
    Environment env = appsDesktop().desktop().environment();
    env["HOME"] = profile_->path();
    browser_ = new Child({"firefox-esr", "--no-remote", "--profile", profile_->path(),
                          "file://" + std::string(QC_SOURCE_DIR) + "/tests/fixtures/linux_apps/page.html"},
                         env);
  }
  static void TearDownTestSuite() {
    delete browser_;  // what it started ends with the desktop
    delete profile_;
  }

  // The objects of the page are there a moment before Firefox has laid it out: until then the far
  // ones have no box.
  std::vector<Json> page() {
    std::vector<Json> all;
    until(
        [&] {
          all = loadedPage(on, FIREFOX);
          return firstOf(all, [](const Json& e) { return e.value("name", "") == "Last heading"; });
        },
        [](const Json& last) { return last.contains("box"); });
    return all;
  }

  HeadlessSession& on = appsDesktop();
  static TempDir* profile_;
  static Child* browser_;
};
TempDir* Firefox::profile_ = nullptr;
Child* Firefox::browser_ = nullptr;
}  // namespace

TEST_F(Firefox, FillSetsAFieldOrSaysItDidNot) {
  auto all = page();
  Json name = named(all, "textbox", "Name"), code = named(all, "textbox", "Code");
  EXPECT_EQ(on.result("fill", with(FIREFOX, {{"ref", name["ref"]}, {"value", "Ada Lovelace"}})), Json());
  EXPECT_EQ(named(page(), "textbox", "Name").value("value", ""), "Ada Lovelace");

  // The field keeps three characters of six: the fill says so.
  const std::string ref = code["ref"];
  EXPECT_EQ(on.error("fill", with(FIREFOX, {{"ref", ref}, {"value", "abcdef"}})),
            ref + " holds \"abc\" after the fill, not the value asked; the field does not take it");
}

TEST_F(Firefox, ActivateChecksABoxAndFollowsAnInPageLink) {
  auto all = page();
  Json box = named(all, "checkbox", "Agree");
  EXPECT_FALSE(hasState(box, "checked"));
  EXPECT_EQ(on.result("activate", with(FIREFOX, {{"ref", box["ref"]}})), Json());
  EXPECT_TRUE(hasState(named(page(), "checkbox", "Agree"), "checked"));

  const int height = on.result("window", FIREFOX).value("height", 0);
  Json far = named(all, "heading", "Far heading");
  EXPECT_GT(far["box"].value("y", 0), height);
  EXPECT_EQ(on.result("activate", with(FIREFOX, {{"ref", named(all, "link", "Go far")["ref"]}})), Json());
  Json moved = until([&] { return named(page(), "heading", "Far heading"); },
                     [&](const Json& e) { return e.is_object() && e["box"].value("y", 0) < height; });
  EXPECT_LT(moved["box"].value("y", 0), height) << moved.dump();
}

// A select takes one of its options by its text, as a person picks it; the page reads it back.
TEST_F(Firefox, FillChoosesAnOptionOfASelectByItsText) {
  const std::string ref = named(page(), "combobox", "Colour").value("ref", "");
  ASSERT_FALSE(ref.empty());
  EXPECT_EQ(on.result("fill", with(FIREFOX, {{"ref", ref}, {"value", "Green"}})), Json());
  Json chosen = until([&] { return named(page(), "combobox", "Colour"); },
                      [](const Json& e) { return e.value("value", "") == "Green"; });
  EXPECT_EQ(chosen.value("value", ""), "Green") << chosen.dump();
  EXPECT_EQ(on.error("fill", with(FIREFOX, {{"ref", ref}, {"value", "Purple"}})),
            ref + R"( has no option "Purple"; its options are "Red", "Green", "Blue")");
}

TEST_F(Firefox, LocateAnswersTheBoxAfterTheScroll) {
  auto all = page();
  Json last = named(all, "heading", "Last heading");
  const int height = on.result("window", FIREFOX).value("height", 0);
  ASSERT_GT(last["box"].value("y", 0), height);
  Json located = on.result("locate", with(FIREFOX, {{"ref", last["ref"]}}));
  EXPECT_GE(located["box"].value("y", -1), 0) << located.dump();
  EXPECT_LT(located["box"].value("y", 0), height) << located.dump();
  // What a read gives right after is the same place.
  EXPECT_EQ(named(page(), "heading", "Last heading")["box"], located["box"]);
}

}  // namespace qc
