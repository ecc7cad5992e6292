// Reading a simulated window of about 6000 elements, per examined element, against the floor: a bare
// walk of the same tree that makes, element by element, the very attribute reads the reading made
// (noted once, target resolution and menu bar included) through the port, and builds nothing.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/read.h"
#include "request/parse.h"
#include "access/references.h"
#include "bench/support/measure.h"
#include "platform/forwarding_accessibility.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "base/json.h"
#include "process/globals.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Passes every call on to the simulated port, noting the attribute reads while asked to.
class Recording : public ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;
  AxRead attribute(const Element& element, std::string_view name) override {
    if (recording) reads.emplace_back(element, std::string(name));
    return inner().attribute(element, name);
  }

  bool recording = false;
  std::vector<std::pair<Element, std::string>> reads;
};

// A mail window: a toolbar, and a table whose rows hold a subject, a flag and a note.
std::string mailDesktop(int rows) {
  Json toolbar = {{"AXRole", "AXToolbar"}, {"AXDescription", "Toolbar"}, {"children", Json::array()}};
  for (int i = 0; i < 20; ++i)
    toolbar["children"].push_back({{"id", "tool" + std::to_string(i)},
                                   {"AXRole", "AXButton"},
                                   {"AXTitle", "Tool " + std::to_string(i)},
                                   {"AXEnabled", true},
                                   {"AXPosition", {10 + 30 * i, 30}},
                                   {"AXSize", {28, 28}},
                                   {"actions", {"AXPress"}}});
  Json table = {{"AXRole", "AXTable"},
                {"AXTitle", "Messages"},
                {"AXPosition", {0, 60}},
                {"AXSize", {900, 600}},
                {"children", Json::array()}};
  for (int i = 0; i < rows; ++i) {
    std::string n = std::to_string(i);
    double y = 60 + 20 * i;
    Json cell = {{"AXRole", "AXCell"},
                 {"AXPosition", {0, y}},
                 {"AXSize", {600, 20}},
                 {"children",
                  {{{"AXRole", "AXStaticText"},
                    {"AXValue", "Subject of message " + n},
                    {"AXPosition", {4, y}},
                    {"AXSize", {300, 16}}}}}};
    Json flag = {{"AXRole", "AXCheckBox"}, {"AXTitle", "Flag"},  {"AXValue", i % 2},      {"AXEnabled", true},
                 {"AXPosition", {610, y}}, {"AXSize", {16, 16}}, {"actions", {"AXPress"}}};
    Json note = {{"AXRole", "AXTextField"}, {"AXDescription", "Note"}, {"AXValue", "Reply by Friday " + n},
                 {"AXEnabled", true},       {"AXPosition", {640, y}},  {"AXSize", {200, 18}},
                 {"settable", {"AXValue"}}};
    table["children"].push_back({{"id", "row" + n},
                                 {"AXRole", "AXRow"},
                                 {"AXSelected", i == 3},
                                 {"AXPosition", {0, y}},
                                 {"AXSize", {900, 20}},
                                 {"children", {cell, flag, note}}});
  }
  Json scrollBar = {{"AXRole", "AXScrollBar"},
                    {"children", {{{"AXRole", "AXValueIndicator"}}, {{"AXRole", "AXButton"}}}}};
  Json scroll = {{"AXRole", "AXScrollArea"}, {"children", {scrollBar, table}}};
  Json window = {{"id", "mail"},         {"AXRole", "AXWindow"},
                 {"AXTitle", "Inbox"},   {"AXPosition", {100, 100}},
                 {"AXSize", {900, 700}}, {"children", {toolbar, scroll}}};
  Json app = {{"id", "com.example.mail"}, {"name", "Mail"}, {"pid", 501}, {"main", 0}, {"windows", {window}}};
  return Json{{"running", {app}}}.dump();
}

struct Figures {
  size_t examined = 0;  // elements whose role was read
  size_t reads = 0;     // attribute reads through the port
};

// The attribute names read of each element, elements in the order they were first read.
struct Plan {
  std::vector<std::pair<Element, std::vector<std::string>>> steps;
  Figures figures;
};

Plan planOf(const std::vector<std::pair<Element, std::string>>& reads) {
  Plan plan;
  std::unordered_map<Element, size_t, ElementHash> at;
  for (const auto& [element, name] : reads) {
    auto [found, fresh] = at.try_emplace(element, plan.steps.size());
    if (fresh) plan.steps.push_back({element, {}});
    plan.steps[found->second].second.push_back(name);
    plan.figures.examined += name == "AXRole";
  }
  plan.figures.reads = reads.size();
  return plan;
}

// The floor: walks the tree through AXChildren as the reading did, making the same reads of each
// element and nothing else.
class BareWalk {
 public:
  explicit BareWalk(const Plan& plan) : plan_(plan) {}
  size_t run() {
    next_ = 0;
    answered_ = 0;
    workspace().running();  // the target's lookup of the running app
    while (next_ < plan_.steps.size()) visit();
    return answered_;
  }

 private:
  void visit() {
    const auto& [element, names] = plan_.steps[next_++];
    for (const std::string& name : names) {
      AxRead read = accessibility().attribute(element, name);
      answered_ += read.ok();
      if (name != "AXChildren") continue;
      if (auto* kids = std::get_if<std::vector<Element>>(&read.value))
        for (const Element& kid : *kids)
          if (next_ < plan_.steps.size() && plan_.steps[next_].first == kid) visit();
    }
  }

  const Plan& plan_;
  size_t next_ = 0;
  size_t answered_ = 0;
};
}  // namespace

}  // namespace qc

using namespace qc;

int main() {
  char folder[] = "/tmp/qc-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::string path = std::string(folder) + "/desktop.json";
  if (FILE* file = std::fopen(path.c_str(), "w")) {
    std::fputs(mailDesktop(1180).c_str(), file);
    std::fclose(file);
  }
  auto made = makeSimPlatform(path);
  auto recording = std::make_unique<Recording>(std::move(made->accessibility));
  Recording& recorder = *recording;
  made->accessibility = std::move(recording);
  usePlatform(std::move(made));

  // References belong to the work queue, as in the helper: the reads run there.
  work.sync([&] {
    for (const char* filter : {"tree", "interactive"}) {
      Json params = {{"app", "com.example.mail"}, {"filter", filter}};
      recorder.reads.clear();
      recorder.recording = true;
      Json answer = read(readRequest(params));
      recorder.recording = false;
      Plan plan = planOf(recorder.reads);
      const Figures& figures = plan.figures;

      // One reading and one walk in turn, many times, the fastest of each kept: on a busy machine
      // both meet the same interruptions, and the fastest runs are the ones that met none.
      BareWalk walk(plan);
      double reading = 1e9, floor = 1e9;
      for (int turn = 0; turn < 30; ++turn) {
        reading = std::min(reading, secondsPerCall(
                                        [&] {
                                          Json again = read(readRequest(params));
                                          if (again.empty()) std::abort();
                                        },
                                        0));
        floor = std::min(floor, secondsPerCall(
                                    [&] {
                                      if (walk.run() == 0) std::abort();
                                    },
                                    0));
      }
      // What answering in JSON costs by itself: making and freeing a copy of the same answer.
      double copying = secondsPerCall(
          [&] {
            Json copy = answer;
            if (copy.empty()) std::abort();
          },
          0.25);
      std::string what = std::string("read (") + filter + "), per examined element";
      report(what, reading / static_cast<double>(figures.examined), "bare walk, same reads",
             floor / static_cast<double>(figures.examined));
      std::printf(
          "  %zu elements examined, %zu attribute reads (%.1f per element), %zu references held, %.2f ms per read\n",
          figures.examined, figures.reads, static_cast<double>(figures.reads) / static_cast<double>(figures.examined),
          references().byRef.size(), reading * 1e3);
      std::printf("  of which a copy of the answer's JSON alone costs %.3f us per element\n",
                  copying * 1e6 / static_cast<double>(figures.examined));
    }
  });
  std::remove(path.c_str());
  rmdir(folder);
}
