// locate, activate and fill through the built helper, and the checks every reference goes through.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/sim_session.h"
#include "base/json_value.h"

namespace qc {

namespace {
const Json FORM = {{"app", "com.example.form"}};

class Actions : public ::testing::Test {
 protected:
  void SetUp() override { tree = Json::parse(helper.ask("read", FORM)); }

  // The reference the first reading gave the element with this name.
  std::string refOf(const std::string& name) const {
    std::string found;
    auto search = [&](auto& self, const Json& entries) -> void {
      for (const Json& entry : entries) {
        if (entry.value("name", "") == name) found = entry["ref"];
        if (entry.contains("children")) self(self, entry["children"]);
      }
    };
    search(search, tree);
    return found;
  }

  std::string on(const std::string& method, const std::string& name, Json more = Json::object()) {
    more["app"] = "com.example.form";
    more["ref"] = refOf(name);
    return helper.ask(method, more);
  }

  // The entry the element has in a fresh reading.
  Json entryNow(const std::string& name) {
    Json now = Json::parse(helper.ask("read", FORM));
    for (const Json& entry : now[0]["children"])
      if (entry.value("name", "") == name) return entry;
    return nullptr;
  }

  // The fixture with one element of the window changed.
  static std::string changed(const std::string& id, const Json& replacement) {
    Json desktop = Json::parse(fixture("access/form.json"));
    for (Json& element : desktop["running"][0]["windows"][0]["children"])
      if (element["id"] == id) element = replacement;
    return desktop.dump();
  }

  SimSession helper{fixture("access/form.json")};
  Json tree;
};
}  // namespace

TEST_F(Actions, ActivatePressesOrFocusesOrSaysWhyNot) {
  struct Case {
    std::string name, answer;
  } cases[] = {
      {"OK", "null"},
      {"Slow", "null"},  // the press went through even though the application did not confirm it
      {"Broken", "error: " + refOf("Broken") + " could not be pressed (-25200)"},
      {"Off", "error: " + refOf("Off") + " is disabled"},
      {"Who", "null"},
      {"Locked", "error: " + refOf("Locked") + " cannot be pressed without the pointer; click where it is"},
      {"Stubborn", "error: " + refOf("Stubborn") + " could not be given the focus"},
      {"Saved 1", "error: " + refOf("Saved 1") + " cannot be pressed without the pointer; click where it is"},
      {"Remember", "null"},
      // Without a press a control is clicked where it shows, and must then change what it tells:
      // the simulated check box does not flip under a click.
      {"Plain", "null"},
      {"Tick",
       "error: " + refOf("Tick") +
           " was clicked but did not become checked within 4 seconds; read it again before acting on it once more"},
      // Neither a menu without a box nor a control that could only be focused is said pressed.
      {"File", "error: " + refOf("File") + " cannot be pressed without the pointer; click where it is"},
      {"Unplaced", "error: " + refOf("Unplaced") + " cannot be pressed without the pointer; click where it is"},
      // A menu whose press leaves its items hidden did not open; it is not clicked as well, which
      // would operate it a second time.
      {"View",
       "error: " + refOf("View") +
           " was pressed but did not open its menu within 4 seconds; read it again before acting on it once more"},
      // One that is open already may stay open under a press.
      {"Go", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(on("activate", c.name), c.answer) << c.name;
  EXPECT_EQ(entryNow("Who")["states"], Json({"focused"}));
  EXPECT_EQ(entryNow("Remember")["states"], Json({"checked"}));
  EXPECT_EQ(helper.ask("activate", FORM), "error: `ref` is the element");
  EXPECT_EQ(helper.ask("activate", {{"ref", refOf("OK")}}), "error: `app` is the app's id, from `apps`");
}

TEST(ActivateClick, AControlWithoutAPressIsClickedAtTheMiddleOfItsBox) {
  TempDir dir;
  Json desktop = Json::parse(fixture("access/form.json"));
  desktop["events"] = dir.file("events");
  SimSession helper(desktop.dump());
  Json tree = Json::parse(helper.ask("read", FORM));
  std::string plain;
  for (const Json& entry : tree[0]["children"])
    if (entry.value("name", "") == "Plain") plain = entry["ref"];
  ASSERT_EQ(helper.ask("activate", {{"app", "com.example.form"}, {"ref", plain}}), "null");
  std::vector<Json> clicks;
  std::istringstream posted(readFile(dir.file("events")));
  for (std::string line; std::getline(posted, line);)
    if (Json event = Json::parse(line); event["type"] == "mouse") clicks.push_back(event);
  ASSERT_EQ(clicks.size(), 3u);  // moved, down, up
  for (const Json& event : clicks) {
    EXPECT_EQ(event["x"], 80.0) << event.dump();
    EXPECT_EQ(event["y"], 150.0) << event.dump();
  }
  EXPECT_EQ(clicks[1]["event"], 1);  // the left button goes down
}

TEST_F(Actions, FillReplacesTheWholeValueOfTypedFieldsOnly) {
  EXPECT_EQ(on("fill", "Who", {{"value", "Grace Hopper"}}), "null");
  EXPECT_EQ(entryNow("Who")["value"], "Grace Hopper");
  EXPECT_EQ(on("fill", "Who", {{"value", ""}}), "null");
  EXPECT_FALSE(entryNow("Who").contains("value"));
  EXPECT_EQ(on("fill", "Query", {{"value", "x"}}), "null");
  EXPECT_EQ(on("fill", "Pick", {{"value", "y"}}), "null");
  EXPECT_EQ(entryNow("Pick")["value"], "y");

  struct Case {
    std::string name, answer;
  } refusals[] = {
      {"Remember", " is a checkbox, which is not typed into; press it and choose"},
      {"OK", " is a button, which is not typed into; press it and choose"},
      {"Greyed", " is disabled"},
      {"Locked", " does not take a value directly; click it and type"},
      {"Stubborn", " refused the value"},
  };
  for (const auto& c : refusals) EXPECT_EQ(on("fill", c.name, {{"value", "z"}}), "error: " + refOf(c.name) + c.answer);
  EXPECT_EQ(entryNow("Locked")["value"], "fixed");

  const std::string both = "error: `ref` is the field and `value` what it should hold";
  EXPECT_EQ(on("fill", "Who", {{"value", 5}}), both);
  EXPECT_EQ(on("fill", "Who"), both);
  EXPECT_EQ(helper.ask("fill", {{"app", "com.example.form"}, {"value", "v"}}), both);
  EXPECT_EQ(helper.ask("fill", {{"ref", 1}}), "error: `app` is the app's id, from `apps`");
}

// Each control is operated the one way that chooses what a person means, and the state it should
// reach is read back.
TEST_F(Actions, ActivateChoosesItemsOpensRowsAndLeavesAShownTabAlone) {
  auto deep = [&](const std::string& name) {
    Json found;
    auto search = [&](auto& self, const Json& entries) -> void {
      for (const Json& entry : entries) {
        if (entry.value("name", "") == name) found = entry;
        if (entry.contains("children")) self(self, entry["children"]);
      }
    };
    search(search, Json::parse(helper.ask("read", FORM)));
    return found;
  };
  // A tab already shown is what was asked; pressing it would have turned it off here.
  EXPECT_EQ(on("activate", "Shown"), "null");
  EXPECT_EQ(entryNow("Shown")["states"], Json({"selected"}));
  EXPECT_EQ(on("activate", "Folder"), "null");
  EXPECT_EQ(deep("Folder")["states"], Json({"expanded"}));
  EXPECT_EQ(on("activate", "Folder"), "null");
  EXPECT_EQ(deep("Folder")["states"], Json({"collapsed"}));
  EXPECT_EQ(on("activate", "Leaf"), "null");
  EXPECT_EQ(deep("Leaf")["states"], Json({"selected"}));
  // Chosen already: nothing more to do.
  EXPECT_EQ(on("activate", "Leaf"), "null");
}

TEST_F(Actions, FillGivesNumbersToSpinButtonsAndSlidersAndOptionsToComboBoxes) {
  EXPECT_EQ(on("fill", "Amount", {{"value", "7"}}), "null");
  EXPECT_EQ(entryNow("Amount")["value"], "7");
  EXPECT_EQ(entryNow("Amount")["states"], Json({"focused"}));
  EXPECT_EQ(on("fill", "Level", {{"value", "0.25"}}), "null");
  EXPECT_EQ(entryNow("Level")["value"], "0.25");
  for (const char* bad : {"", "seven", "1e999", "3 apples"})
    EXPECT_EQ(on("fill", "Amount", {{"value", bad}}),
              "error: " + refOf("Amount") + " takes a number, not \"" + bad + "\"");
  EXPECT_EQ(entryNow("Amount")["value"], "7");

  // The option shown already is what was asked.
  EXPECT_EQ(on("fill", "Colour", {{"value", "Red"}}), "null");
  EXPECT_EQ(on("fill", "Colour", {{"value", "Purple"}}),
            "error: " + refOf("Colour") + R"( has no option "Purple"; its options are "Red", "Green", "Blue")");
  // The simulated combo box does not show the item chosen in its list: the fill says so.
  EXPECT_EQ(
      on("fill", "Colour", {{"value", "Blue"}}),
      "error: " + refOf("Colour") +
          R"( was given its option "Blue" but does not show it within 4 seconds; read it again before filling it once more)");
}

TEST_F(Actions, LocateAnswersTheEntryWhereTheElementIsNow) {
  EXPECT_EQ(on("locate", "OK"),
            compact(R"({"ref": ")" + refOf("OK") +
                    R"(", "role": "button", "name": "OK", "box": {"x": 10, "y": 10, "width": 60, "height": 20}})"));
  // Boxes are not held to the window's bounds.
  EXPECT_EQ(Json::parse(on("locate", "Far"))["box"].dump(), R"({"x":10,"y":860,"width":60,"height":20})");
  EXPECT_EQ(on("locate", "File"),
            compact(R"({"ref": ")" + refOf("File") +
                    R"(", "role": "menuitem", "name": "File", "box": {"x": -1, "y": -1, "width": 1, "height": 1}})"));
  for (const char* name : {"Thin", "Nowhere"})
    EXPECT_EQ(on("locate", name), "error: " + refOf(name) + " takes up no room in the window; read it again");
  EXPECT_EQ(helper.ask("locate", {{"app", "com.example.form"}, {"ref", 3}}), "error: `ref` is the element");
  // An element without a role is read as unknown, and is still there when used.
  EXPECT_EQ(on("locate", "Odd"),
            compact(R"({"ref": ")" + refOf("Odd") +
                    R"(", "role": "unknown", "name": "Odd", "box": {"x": 10, "y": 80, "width": 10, "height": 10}})"));
}

TEST_F(Actions, AReferenceMustBeFromThisAppStillThereAndStillTheSame) {
  const std::string ok = refOf("OK");
  EXPECT_EQ(helper.ask("locate", {{"app", "com.example.form"}, {"ref", "e999"}}),
            "error: e999 is not a reference this window has given; read it again");
  EXPECT_EQ(helper.ask("activate", {{"app", "com.example.other"}, {"ref", ok}}),
            "error: " + ok + " is not a reference this window has given; read it again");
  Json other = Json::parse(helper.ask("read", {{"app", "com.example.other"}}));
  EXPECT_EQ(
      helper.ask("activate", {{"app", "com.example.form"}, {"ref", other[0]["ref"]}}),
      "error: " + other[0]["ref"].get<std::string>() + " is not a reference this window has given; read it again");

  Json desktop = Json::parse(changed("morph", {{"id", "morph"}, {"AXRole", "AXStaticText"}}));
  for (Json& element : desktop["running"][0]["windows"][0]["children"]) {
    if (element["id"] == "status") element["AXValue"] = "Saved 2";
    if (element["id"] == "leaving") element["gone"] = true;
  }
  desktop["running"][0]["windows"][0]["children"].erase(0);  // OK is closed
  helper.rewrite(desktop.dump());
  const std::string status = refOf("Saved 1");
  EXPECT_EQ(on("locate", "Saved 1"),
            "error: " + status + " is no longer in the window (it is now text \"Saved 2\"); read it again");
  EXPECT_EQ(on("activate", "Morph"),
            "error: " + refOf("Morph") + " is no longer in the window (it is now text); read it again");
  EXPECT_EQ(on("activate", "Leaving"), "error: " + refOf("Leaving") + " is no longer in the window; read it again");
  EXPECT_EQ(on("fill", "OK", {{"value", "v"}}), "error: " + ok + " is no longer in the window; read it again");
  // Reading again refreshes what the reference stands for; it keeps its string.
  helper.ask("read", FORM);
  std::string located = on("locate", "Saved 1");
  EXPECT_NE(located.find(R"("name":"Saved 2")"), std::string::npos) << located;
}

}  // namespace qc
