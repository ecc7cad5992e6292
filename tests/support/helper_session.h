#pragma once
// The built helper in stdio mode, asked one request at a time: the harness every end-to-end test
// over standard input and output shares (SimSession adds a simulated desktop it rewrites). It is a
// Child, so a test can also send raw bytes, close the input or wait for the end.

#include <string>
#include <vector>

#include "base/json.h"
#include "tests/support/child.h"
#include "base/json_value.h"

namespace qc {

class HelperSession : public Child {
 public:
  // The helper with `env` added to its environment, run under `prefix` (such as prlimit with its
  // limits) when one is given.
  explicit HelperSession(const Environment& env, std::vector<std::string> prefix = {});

  // Sends one request (ids count up from 1) and answers the reply line, "" when none came within
  // `seconds`. The wait is generous: sanitizer builds on a busy machine are slow.
  std::string replyLine(const std::string& method, const Json& params = Json::object(), double seconds = 60);
  // The whole reply, checked to answer the request; an empty object, and a failed test, when none came.
  Json reply(const std::string& method, const Json& params = Json::object(), double seconds = 60);
  // The reply's "result"; the test fails when it is an error.
  Json result(const std::string& method, const Json& params = Json::object());
  // The reply's "error"; the test fails when there is none.
  std::string error(const std::string& method, const Json& params = Json::object());
  // The reply's "result", or its "error" as a string; "no reply" when none came.
  Json outcome(const std::string& method, const Json& params = Json::object());
  // The id of the last request.
  int asked() const { return asked_; }

 private:
  int asked_ = 0;
};

}  // namespace qc
