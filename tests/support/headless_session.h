#pragma once
// The built helper in stdio mode on a private headless desktop (scripts/desktop.sh) with an
// application on it, asked as an agent asks it; and what tests look for in its read answers.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/headless.h"
#include "base/json_value.h"

namespace qc {

class HeadlessSession {
 public:
  // `program` is the desktop's application (the GTK widget factory when empty). With `app` given,
  // every request but `apps` names that application unless its parameters name another.
  // `session` is the desktop's window system (HeadlessDesktop's); the helper runs as the user the
  // desktop runs as (sway's runs as an ordinary user when root starts it).
  explicit HeadlessSession(const std::vector<std::string>& program = {}, std::string app = "",
                           const std::string& session = "x11");

  // Starts the helper again, with `changed` over its environment (for a helper the session lets
  // do nothing); the next request goes to the new one.
  void restartHelper(const Environment& changed = {});

  // The whole reply to one request (an empty object when none came). The wait is generous:
  // real applications on a busy machine are slow.
  Json ask(const std::string& method, Json params = Json::object());
  // The result of a request expected to succeed, and the message of one expected to fail.
  Json result(const std::string& method, const Json& params = Json::object());
  std::string error(const std::string& method, const Json& params = Json::object());
  // Reads (with `params`) until `holds` is true of the entries, for what an application does in
  // its own time; answers the entries last read.
  std::vector<Json> readUntil(const std::function<bool(const std::vector<Json>&)>& holds,
                              const Json& params = Json::object(), int seconds = 30);

  const HeadlessDesktop& desktop() const { return *desktop_; }
  // The running helper's process (for a test that kills it).
  pid_t helperPid() const { return helper_->pid(); }
  // The helper's home folder (and so the applications' it starts).
  const TempDir& home() const { return home_; }

 private:
  TempDir home_;
  std::string app_;
  std::unique_ptr<HeadlessDesktop> desktop_;
  std::unique_ptr<Child> helper_;
  int asked_ = 0;
};

// Asks again until `holds` says the answer is the one, or `seconds` pass; answers the last answer.
Json until(const std::function<Json()>& asking, const std::function<bool(const Json&)>& holds, int seconds = 30);

// Every entry of a read answer, children included, in tree order.
std::vector<Json> entriesOf(const Json& answer);
// The first entry that matches; null when none does.
Json firstOf(const std::vector<Json>& all, const std::function<bool(const Json&)>& matches);
// The first entry with this name; null when none has it.
Json named(const std::vector<Json>& all, const std::string& name);
bool hasState(const Json& entry, const std::string& state);
// `params` with the members of `more` added.
Json with(Json params, const Json& more);

}  // namespace qc
