// Trees an application tangled: elements listed under two parents or inside themselves, chains
// deeper than any reply may nest, names of any length. Each element is examined once, the walk
// keeps its place off the stack, and replies stay small and shallow enough for every face.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/find.h"
#include "access/read.h"
#include "base/failure.h"
#include "platform/forwarding_accessibility.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_world.h"
#include "process/globals.h"
#include "request/parse.h"
#include "tests/support/child.h"
#include "tests/support/sim_session.h"

namespace qc {

namespace {
const Json TANGLE = {{"app", "com.example.tangle"}};

Json with(Json params, const Json& more) {
  for (auto& [key, value] : more.items()) params[key] = value;
  return params;
}

// An app of pid 700 whose main window is `window`. Its second window, never read, holds elements
// by "id": an element listed with only an "id" is the last element with that id in the file, so
// `store` lets one element be listed in several places, and chains be as deep as wanted while the
// file stays flat.
std::string tangled(const Json& window, const Json& store = Json::array()) {
  Json kept = {{"AXRole", "AXWindow"}, {"AXTitle", "Store"}, {"children", store}};
  Json app = {{"id", "com.example.tangle"}, {"pid", 700}, {"main", 0}, {"windows", {window, kept}}};
  return Json{{"running", {app}}}.dump();
}

Json windowOf(const Json& children) {
  return {{"id", "w"},           {"AXRole", "AXWindow"}, {"AXTitle", "Tangle"}, {"AXPosition", {0, 0}},
          {"AXSize", {100, 50}}, {"children", children}};
}

const Json OK_BUTTON = {{"id", "ok"}, {"AXRole", "AXButton"}, {"AXTitle", "OK"}, {"actions", {"AXPress"}}};

// A chain `count` deep below the window: groups "g1", "g2", … each holding the next, the last a
// button "Bottom".
std::string chain(int count) {
  Json store = Json::array();
  for (int i = 1; i < count; ++i)
    store.push_back({{"id", "g" + std::to_string(i)},
                     {"AXRole", "AXGroup"},
                     {"AXTitle", "g" + std::to_string(i)},
                     {"children", {{{"id", "g" + std::to_string(i + 1)}}}}});
  store.push_back({{"id", "g" + std::to_string(count)}, {"AXRole", "AXButton"}, {"AXTitle", "Bottom"}});
  return tangled(windowOf({{{"id", "g1"}}}), store);
}

// How deep arrays and objects nest in JSON text.
int nesting(const std::string& text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}
}  // namespace

TEST(Tangled, AnElementListedTwiceIsReadOnceAndNamedAgainWhereItRepeats) {
  Json panel = {{"AXRole", "AXGroup"}, {"AXTitle", "Panel"}, {"children", {{{"id", "ok"}}, {{"id", "ok"}}}}};
  SimSession helper(tangled(windowOf({{{"id", "ok"}}, panel, {{"id", "ok"}}}), Json::array({OK_BUTTON})));
  const std::string tree = compact(R"([{"ref": "e1", "role": "window", "name": "Tangle",
      "box": {"x": 0, "y": 0, "width": 100, "height": 50}, "children": [
        {"ref": "e2", "role": "button", "name": "OK"},
        {"ref": "e3", "role": "group", "name": "Panel", "children": [
          {"ref": "e2", "role": "button", "name": "OK", "again": true}]},
        {"ref": "e2", "role": "button", "name": "OK", "again": true}]}])");
  EXPECT_EQ(helper.ask("read", TANGLE), tree);
  EXPECT_EQ(helper.ask("read", with(TANGLE, {{"filter", "interactive"}})),
            R"([{"ref":"e2","role":"button","name":"OK"}])");
  EXPECT_EQ(helper.ask("find", with(TANGLE, {{"role", "button"}})), R"([{"ref":"e2","role":"button","name":"OK"}])");
  // The repeats are no entries of their own to compare: nothing changed.
  EXPECT_EQ(helper.ask("read", with(TANGLE, {{"changes", true}})), tree);
  EXPECT_EQ(helper.ask("read", with(TANGLE, {{"changes", true}})), R"({"added":[],"removed":[],"changed":[]})");
}

TEST(Tangled, ElementsListedTwiceAtEveryLevelAreCountedOnce) {
  // Each level lists the next twice: a billion places, 31 elements.
  constexpr int LEVELS = 30;
  Json store = Json::array();
  for (int i = 1; i <= LEVELS; ++i) {
    Json level = {{"id", "l" + std::to_string(i)}, {"AXRole", "AXGroup"}, {"AXTitle", "Level " + std::to_string(i)}};
    if (i < LEVELS) level["children"] = {{{"id", "l" + std::to_string(i + 1)}}, {{"id", "l" + std::to_string(i + 1)}}};
    store.push_back(level);
  }
  SimSession helper(tangled(windowOf({{{"id", "l1"}}, {{"id", "l1"}}}), store));
  EXPECT_EQ(helper.ask("find", with(TANGLE, {{"text", "absent"}})),
            "error: nothing with \"absent\" in its name, value or description among the 31 elements of the window; "
            "read the window to see what it holds");
  Json tree = Json::parse(helper.ask("read", TANGLE));
  // Every level holds the next and names it again once.
  const Json* level = &tree[0];
  for (int i = 1; i <= LEVELS; ++i) {
    const Json& kids = (*level)["children"];
    ASSERT_EQ(kids.size(), 2u) << i;
    EXPECT_EQ(kids[1].value("again", false), true) << i;
    EXPECT_EQ(kids[1]["ref"], kids[0]["ref"]) << i;
    level = &kids[0];
  }
  EXPECT_FALSE(level->contains("children"));
}

TEST(Tangled, AChainDeeperThanAnyReplyMayNestIsReadToTheDeepestLevelAndOnFromThere) {
  constexpr int DEEP = 99999;  // with the window, 100000 elements
  SimSession helper(chain(DEEP));
  // Each element's facts are looked up by the simulated desktop: slow under the sanitizers.
  constexpr double SLOW = 240;
  std::string text = helper.ask("read", TANGLE, SLOW);
  ASSERT_EQ(text.rfind("error", 0), std::string::npos) << text.substr(0, 200);
  // With the request's id around it, and the deepest entry's box.
  EXPECT_LE(nesting("{\"id\":1,\"result\":" + text + "}"), JSON_DEPTH);
  Json tree = Json::parse(text);
  const Json* entry = &tree[0];
  for (int64_t level = 1; level < DEEPEST_LEVEL; ++level) {
    ASSERT_EQ((*entry)["children"].size(), 1u) << level;
    entry = &(*entry)["children"][0];
  }
  // The deepest level says how many children it has, and reading below it goes on.
  EXPECT_EQ((*entry)["name"], "g" + std::to_string(DEEPEST_LEVEL - 1));
  EXPECT_EQ((*entry)["more"], 1);
  EXPECT_FALSE(entry->contains("children"));
  Json below = Json::parse(helper.ask("read", with(TANGLE, {{"ref", (*entry)["ref"]}, {"depth", 2}}), SLOW));
  EXPECT_EQ(below[0]["children"][0]["name"], "g" + std::to_string(DEEPEST_LEVEL));

  // The flat list nests nothing; the budget ends it.
  Json listed = Json::parse(helper.ask("read", with(TANGLE, {{"filter", "interactive"}}), SLOW));
  EXPECT_EQ(listed.size(), 0u);  // groups only, down to the budget
  // Searching goes all the way down.
  Json found = Json::parse(helper.ask("find", with(TANGLE, {{"text", "bottom"}}), SLOW));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["name"], "Bottom");
}

TEST(Tangled, NamesAndDescriptionsAreCutLikeValues) {
  const std::string longer(1'000'000, 'n');
  Json children = {
      {{"id", "t"}, {"AXRole", "AXButton"}, {"AXTitle", longer}},
      {{"id", "d"}, {"AXRole", "AXButton"}, {"AXDescription", "é" + longer}},
  };
  SimSession helper(tangled(windowOf(children)));
  const std::string cut(TEXT_CHARACTERS, 'n');
  EXPECT_EQ(helper.ask("read", with(TANGLE, {{"filter", "interactive"}})),
            R"([{"ref":"e2","role":"button","name":")" + cut + R"("},{"ref":"e3","role":"button","name":"é)" +
                cut.substr(1) + R"("}])");
  EXPECT_EQ(helper.ask("find", with(TANGLE, {{"text", "é"}})),
            R"([{"ref":"e3","role":"button","name":"é)" + cut.substr(1) + R"("}])");
}

namespace {
// The simulated port, but the window "w" of pid 700 lists itself `times` times after its own
// children, as an application that lists an element inside itself does. Counts the reads of every
// window's children.
class Looping : public ForwardingAccessibility {
 public:
  Looping(std::unique_ptr<Accessibility> inner, int times) : ForwardingAccessibility(std::move(inner)), times_(times) {}

  AxRead attribute(const Element& element, std::string_view name) override {
    AxRead read = inner().attribute(element, name);
    if (name != "AXChildren" || !(element == window_)) return read;
    ++windowListings;
    auto* kids = std::get_if<std::vector<Element>>(&read.value);
    if (!kids) return read;
    for (int i = 0; i < times_; ++i) kids->push_back(window_);
    return read;
  }

  int windowListings = 0;

 private:
  int times_;
  Element window_ = simElement("700#w");
};
// The simulated port, but the button "ok" of pid 700 is named with 100 MB of text.
class Naming : public ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;

  AxRead attribute(const Element& element, std::string_view name) override {
    if (name == "AXTitle" && element == button_) return {AxError::Success, title_};
    return inner().attribute(element, name);
  }

 private:
  Element button_ = simElement("700#ok");
  std::string title_ = std::string(100'000'000, 'n');
};

// Replaces the platform with the simulated desktop `desktop`, its accessibility port wrapped in `Port`.
template <class Port, class... Args>
Port* wrapped(const TempDir& dir, const std::string& desktop, Args... args) {
  std::string path = dir.file("desktop.json");
  writeFile(path, desktop);
  auto sim = makeSimPlatform(path);
  auto port = std::make_unique<Port>(std::move(sim->accessibility), args...);
  Port* kept = port.get();
  sim->accessibility = std::move(port);
  usePlatform(std::move(sim));
  return kept;
}
}  // namespace

TEST(Tangled, AHundredMegabyteNameIsCut) {
  TempDir dir;
  wrapped<Naming>(dir, tangled(windowOf(Json::array({OK_BUTTON}))));
  Json listed = work.sync([] { return read(readRequest(with(TANGLE, {{"filter", "interactive"}}))); });
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], std::string(TEXT_CHARACTERS, 'n'));
}

TEST(Tangled, AWindowListedInsideItselfIsReadOnce) {
  for (int times : {1, 2000}) {
    TempDir dir;
    Looping* seen = wrapped<Looping>(dir, tangled(windowOf(Json::array({OK_BUTTON}))), times);

    Json tree = work.sync([] { return read(readRequest(TANGLE)); });  // references belong to work
    ASSERT_EQ(tree.size(), 1u) << tree.dump();
    // The references go on from those other tests in this process gave.
    const std::string window = tree[0].value("ref", ""), ok = tree[0]["children"][0].value("ref", "");
    EXPECT_EQ(tree.dump(), compact(R"([{"ref": ")" + window + R"(", "role": "window", "name": "Tangle",
        "box": {"x": 0, "y": 0, "width": 100, "height": 50}, "children": [
          {"ref": ")" + ok + R"(", "role": "button", "name": "OK"},
          {"ref": ")" + window + R"(", "role": "window", "name": "Tangle", "again": true}]}])"))
        << times;
    EXPECT_EQ(seen->windowListings, 1) << times;
    Json listed = work.sync([] { return read(readRequest(with(TANGLE, {{"filter", "interactive"}}))); });
    EXPECT_EQ(listed.dump(), R"([{"ref":")" + ok + R"(","role":"button","name":"OK"}])") << times;

    std::string error;
    work.sync([&] {
      try {
        find(findRequest(with(TANGLE, {{"text", "absent"}})));
      } catch (const Failure& failure) {
        error = failure.what();
      }
    });
    EXPECT_EQ(error,
              "nothing with \"absent\" in its name, value or description among the 2 elements of the window; "
              "read the window to see what it holds")
        << times;
  }
}

}  // namespace qc
