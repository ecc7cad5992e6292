#pragma once
// The built helper in stdio mode on a simulated desktop that a test can rewrite between requests.

#include <memory>
#include <string>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/helper_session.h"
#include "base/json_value.h"

namespace qc {

class SimSession {
 public:
  // `desktop` is the desktop file's JSON text; `env` is added to the helper's environment.
  explicit SimSession(const std::string& desktop, const Environment& env = {});
  // Replaces the desktop; the helper reads it again before its next request.
  void rewrite(const std::string& desktop);
  // Sends one request and answers the reply's result as compact JSON, or "error: " and the
  // message. The wait is generous: sanitizer builds on a busy machine are slow.
  std::string ask(const std::string& method, const Json& params = Json::object(), double seconds = 60);
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::unique_ptr<HelperSession> helper_;
  int kept_ = 0;
};

// The text of a fixture file under tests/fixtures.
std::string fixture(const std::string& path);
// JSON text written compactly, as the helper writes it.
std::string compact(const std::string& json);

}  // namespace qc
