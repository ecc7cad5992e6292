#pragma once
// A test bundle, a support folder and a Route of their own, with the runtime of the test package
// when a test asks for it (tests/fixtures/control: its processes record what they are asked).

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "base/json.h"
#include "route/files.h"
#include "route/route.h"
#include "tests/support/bundle.h"
#include "tests/support/child.h"
#include "base/json_value.h"

namespace qc {

inline void PrintTo(const Account& account, std::ostream* out) {
  *out << account.alias << " " << account.kind << " " << account.mode;
}
inline void PrintTo(const Link& link, std::ostream* out) { *out << link.title << " " << link.address; }

// The processes whose parent is this test (the runtime and its calls), zombies included.
inline std::vector<pid_t> children() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = readWhole(entry.path().string() + "/stat");
    if (!stat) continue;
    size_t after = stat->rfind(')');
    if (after == std::string::npos) continue;
    std::istringstream fields(stat->substr(after + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == ::getpid()) found.push_back(std::stoi(name));
  }
  return found;
}

// Polls `check` until it holds or a generous deadline passes.
inline bool eventually(const std::function<bool()>& check, double seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class RouteTest : public ::testing::Test {
 protected:
  void withRuntime() { addRuntime(bundle); }
  Route& make() {
    route = std::make_unique<Route>(bundle.path + "/Contents", support);
    return *route;
  }
  std::string work() const { return support + "/app"; }
  std::string resources() const { return bundle.path + "/Contents/Resources"; }

  void settings(const std::string& json) {
    makeFolders(support);
    writeFile(support + "/settings.json", json);
  }
  Json settingsFile() const { return Json::parse(readFile(support + "/settings.json")); }
  void edition(const std::string& json) { writeFile(resources() + "/edition.json", json); }
  void workFile(const std::string& name, const std::string& text) {
    std::string path = work() + "/" + name;
    makeFolders(path.substr(0, path.rfind('/')));
    writeFile(path, text);
  }

  // Asks the running test runtime to do something (see tests/fixtures/control/mcp.mjs).
  void say(const Json& order) {
    std::ofstream out(work() + "/say.jsonl", std::ios::app | std::ios::binary);
    out << order.dump() + "\n";
  }
  void sayErr(const std::string& text) { say({{"err", text}}); }

  // The JSON lines of a file in the work folder.
  std::vector<Json> lines(const std::string& name) const {
    std::vector<Json> found;
    std::ifstream in(work() + "/" + name);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) found.push_back(Json::parse(line));
    return found;
  }
  // The records of the runtime's processes with this "event".
  std::vector<Json> events(const std::string& kind) const {
    std::vector<Json> found;
    for (auto& line : lines("mcp.jsonl"))
      if (line["event"] == kind) found.push_back(line);
    return found;
  }
  // The command words of the runtime's command-line calls, in order.
  std::vector<std::string> commands() const {
    std::vector<std::string> found;
    for (auto& call : lines("calls.jsonl")) {
      std::string words;
      for (size_t i = 2; i < call["args"].size(); ++i) words += (i > 2 ? " " : "") + call["args"][i].get<std::string>();
      found.push_back(words);
    }
    return found;
  }
  std::string log() const {
    auto text = readWhole(support + "/runtime.log");
    return text ? *text : std::string();
  }

  TempDir dir;
  TestBundle bundle = makeBundle(dir.path(), "Quorvane Control", {});
  std::string support = dir.file("support");
  std::unique_ptr<Route> route;  // last: it goes, and its runtime with it, before the folders
};

}  // namespace qc
