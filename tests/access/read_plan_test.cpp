// The plan reading declares is the whole of what it reads: every attribute read of an element that
// was fetched ahead was named by the plan, under a condition that held for that element. A backend
// that fetches by the plan (the Linux one) then never has to ask one attribute at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "process/globals.h"
#include "access/read.h"
#include "request/parse.h"
#include "access/vocabulary.h"
#include "platform/forwarding_accessibility.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/child.h"
#include "tests/support/sim_session.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Passes every call on to the simulated port and notes each read the plan did not announce.
class Checking : public ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;

  AxRead attribute(const Element& element, std::string_view name) override {
    auto planned = plans_.find(element);
    if (planned != plans_.end() && !announced(element, planned->second, name)) {
      AxRead role = inner().attribute(element, "AXRole");
      auto* word = std::get_if<std::string>(&role.value);
      unannounced.push_back((word ? *word : std::string("?")) + " " + std::string(name));
    }
    return inner().attribute(element, name);
  }
  void prefetch(const std::vector<Element>& elements, const ReadPlan& plan) override {
    for (const Element& element : elements) plans_[element] = plan;
    ++prefetches;
  }

  std::vector<std::string> unannounced;
  size_t prefetches = 0;

 private:
  std::string said(const Element& element, std::string_view name) {
    AxRead read = inner().attribute(element, name);
    auto* text = std::get_if<std::string>(&read.value);
    return read.ok() && text ? *text : "";
  }

  // Whether `plan` names `name` under a condition that holds for the element.
  bool announced(const Element& element, const ReadPlan& plan, std::string_view name) {
    for (const Planned& planned : plan) {
      if (planned.attribute != name) continue;
      switch (planned.when) {
        case Asked::Always:
          return true;
        case Asked::Nameless:
          if (said(element, "AXTitle").empty() && said(element, "AXDescription").empty()) return true;
          break;
        case Asked::Presented:
          if (!said(element, "AXTitle").empty() || !said(element, "AXDescription").empty() ||
              inner().attribute(element, "AXTitleUIElement").ok() || !LAYOUT.count(said(element, "AXRole")))
            return true;
          break;
      }
    }
    return false;
  }

  std::unordered_map<Element, ReadPlan, ElementHash> plans_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}
}  // namespace

TEST(ReadPlan, EveryAttributeReadingReadsIsAnnouncedAhead) {
  TempDir dir;
  std::string desktop = dir.file("desktop.json");
  writeFile(desktop, fixture("access/notes.json"));
  auto sim = makeSimPlatform(desktop);
  auto checking = std::make_unique<Checking>(std::move(sim->accessibility));
  Checking* seen = checking.get();
  sim->accessibility = std::move(checking);
  usePlatform(std::move(sim));

  for (const char* filter : {"", "interactive"}) {
    Json params = {{"app", "com.example.notes"}};
    if (*filter) params["filter"] = filter;
    Json answer = work.sync([&] { return read(readRequest(params)); });  // references belong to work
    EXPECT_FALSE(answer.empty()) << filter;
  }
  EXPECT_GT(seen->prefetches, 2u);
  EXPECT_TRUE(seen->unannounced.empty()) << joined(seen->unannounced);
}

}  // namespace qc
