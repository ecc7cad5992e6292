// Route itself and the settings file that keeps the person's choices across launches.

#include <sys/stat.h>
#include <unistd.h>

#include "process/globals.h"
#include "base/json.h"
#include "route/files.h"
#include "route/route.h"
#include "base/json_value.h"

namespace qc {

Route& Route::shared() {
  // Never released: the runtime's handlers may still be running when the process ends.
  static Route* const made = new Route(BUNDLE.contents, SUPPORT);
  return *made;
}

namespace {
// A file of the bundle's contents; no path at all without contents, so nothing is found.
std::string inside(const std::string& contents, const std::string& file) {
  return contents.empty() ? std::string() : contents + "/" + file;
}
}  // namespace

Route::Route(const std::string& contents, const std::string& support)
    : node(inside(contents, "Helpers/node")),
      control(inside(contents, "Resources/control")),
      edition(inside(contents, "Resources/edition.json")),
      folder(support + "/app"),
      kept(support + "/settings.json"),
      support(support) {}

std::string Route::logFile() const { return support + "/runtime.log"; }

bool Route::available() const {
  struct stat found {};
  return ::stat(node.c_str(), &found) == 0 && S_ISREG(found.st_mode) && ::access(node.c_str(), X_OK) == 0;
}

nlohmann::json Route::settings() const {
  auto text = readWhole(kept, /*followLink=*/false);
  if (!text || !shallowEnough(*text)) return nlohmann::json::object();
  auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return nlohmann::json::object();
  return parsed;
}

std::vector<std::string> Route::chosen(const std::string& key) const {
  auto all = settings();
  auto found = all.find(key);
  if (found == all.end() || !found->is_array()) return {};
  std::vector<std::string> list;
  for (const auto& item : *found) {
    if (!item.is_string()) return {};  // a list with anything else counts as no list
    list.push_back(item.get<std::string>());
  }
  return list;
}

bool Route::on(const std::string& key) const {
  auto all = settings();
  auto found = all.find(key);
  return found != all.end() && found->is_boolean() && found->get<bool>();
}

bool Route::wanted() const { return on("connect"); }

void Route::keep(const std::string& key, nlohmann::json value) {
  auto all = settings();
  all[key] = std::move(value);
  if (!makeFolders(support)) return;  // another user's folder receives nothing
  std::string text;
  try {
    text = all.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    return;  // text that is not UTF-8 cannot be kept; the change is lost
  }
  replaceFile(kept, text);
}

}  // namespace qc
