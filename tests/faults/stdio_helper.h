#pragma once
// The helper on stdio against a simulated desktop in a temporary home, asked one request at a time.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/helper_session.h"
#include "base/json_value.h"

namespace qc {

class StdioHelper : public ::testing::Test {
 protected:
  explicit StdioHelper(std::string desktop) : desktop_(std::move(desktop)) {}
  void SetUp() override { writeFile(dir.file("desktop.json"), desktop_); }
  // The helper on stdio, under `prefix` (such as prlimit with its limits) when one is given.
  void start(std::vector<std::string> prefix = {}) {
    helper = std::make_unique<HelperSession>(Environment{{"QUORVANE_CONTROL_DESKTOP", dir.file("desktop.json")},
                                                         {"HOME", dir.path()},
                                                         {"QUORVANE_CONTROL_RECORDINGS_BYTES", "\x01unset"}},
                                             std::move(prefix));
  }
  // The reply's "result", or its "error" as a string.
  Json ask(const std::string& method, const Json& params = Json::object()) { return helper->outcome(method, params); }
  std::string store() const { return dir.path() + "/Library/Caches/Quorvane Control"; }
  std::string folder() const { return store() + "/recordings"; }
  void stop() {
    helper->closeInput();
    EXPECT_EQ(helper->wait(), 0);
    helper.reset();
  }

  TempDir dir;
  std::unique_ptr<HelperSession> helper;

 private:
  std::string desktop_;
};

}  // namespace qc
