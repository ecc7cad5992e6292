#pragma once
// The Linux backend against the real GTK widget factory on a private headless desktop, through the
// ports as the subsystems use them.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/attributes.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "tests/support/headless.h"

namespace qc {

// One element as a reader sees it.
struct Seen {
  Element element;
  std::string role, subrole, title, value;
  std::optional<Rect> box;
};

class OnGtk : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    desktop_ = new HeadlessDesktop();
    desktop_->enter();
    state_ = std::make_shared<LinuxDesktop>();
    usePlatform(makeLinuxPlatform(state_));
  }
  static void TearDownTestSuite() {
    usePlatform(nullptr);
    state_.reset();
    delete desktop_;
    desktop_ = nullptr;
  }
  void SetUp() override { machine().refresh(); }

  static int pid() { return desktop_->appPid(); }
  static LinuxDesktop& state() { return *state_; }
  static Element window() {
    auto value = attribute(accessibility().application(pid()), "AXMainWindow");
    if (!value || !std::get_if<Element>(&*value)) return {};
    return std::get<Element>(*value);
  }
  static std::string textOf(const Element& e, const char* name) { return text(e, name).value_or(""); }

  // Every element below the window, in tree order.
  static std::vector<Seen> everything() {
    std::vector<Seen> seen;
    std::function<void(const Element&)> walk = [&](const Element& e) {
      seen.push_back(
          {e, textOf(e, "AXRole"), textOf(e, "AXSubrole"), textOf(e, "AXTitle"), textOf(e, "AXValue"), frame(e)});
      for (const Element& child : children(e)) walk(child);
    };
    walk(window());
    return seen;
  }
  // The first element, in tree order, that matches.
  static std::optional<Seen> first(const std::function<bool(const Seen&)>& matches) {
    for (auto& one : everything())
      if (matches(one)) return one;
    return std::nullopt;
  }
  // Waits (a generous deadline, checked often) until `holds` is true, reading afresh each time.
  static bool eventually(const std::function<bool()>& holds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      machine().refresh();
      if (holds()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    machine().refresh();
    return holds();
  }

  static inline HeadlessDesktop* desktop_ = nullptr;
  static inline std::shared_ptr<LinuxDesktop> state_;
};

}  // namespace qc
