#include "tests/support/sim_session.h"
#include "base/json_value.h"

#include <unistd.h>

#include <cstdio>

namespace qc {

SimSession::SimSession(const std::string& desktop, const Environment& env) {
  rewrite(desktop);
  Environment all = env;
  all["QUORVANE_CONTROL_DESKTOP"] = dir_.file("desktop.json");
  all["HOME"] = dir_.path();
  helper_ = std::make_unique<HelperSession>(all);
}

void SimSession::rewrite(const std::string& desktop) {
  // The old file stays linked under another name, so the new one cannot reuse its inode and is
  // always seen as changed, even within one tick of the file-system clock and at the same size.
  // Linked, not moved: the helper must never find the desktop missing between the two (a look
  // that finds no file sees no change, and a window rewritten all along could seem settled).
  std::string current = dir_.file("desktop.json");
  // No file yet (the first write): nothing to keep, and the link says so without reading it.
  if (::link(current.c_str(), dir_.file("desktop." + std::to_string(kept_)).c_str()) == 0) ++kept_;
  writeFile(current, desktop);
}

std::string SimSession::ask(const std::string& method, const Json& params, double seconds) {
  std::string line = helper_->replyLine(method, params, seconds);
  auto reply = parseLine(line);
  if (!reply || !reply->is_object() || reply->value("id", Json()) != helper_->asked()) return "no reply: " + line;
  if (reply->contains("error")) return "error: " + (*reply)["error"].get<std::string>();
  return (*reply)["result"].dump();
}

std::string fixture(const std::string& path) {
  return readFile(std::string(QC_SOURCE_DIR) + "/tests/fixtures/" + path);
}

std::string compact(const std::string& json) { return Json::parse(json).dump(); }

}  // namespace qc
