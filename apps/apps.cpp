#include "apps/apps.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Case-insensitive order of names: ASCII letters fold to lower case, everything else compares by
// its bytes (UTF-8 byte order is code-point order).
bool before(std::string_view a, std::string_view b) {
  auto fold = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return fold(x) < fold(y); });
}

constexpr std::string_view BUNDLE_ENDING = ".app";
}  // namespace

Json apps() {
  std::map<std::string, std::string> names;  // bundle identifier -> name
  for (const RunningApp& app : workspace().running())
    if (app.regular && app.id) names[*app.id] = app.name.value_or(*app.id);
  for (const std::string& folder : workspace().applicationFolders()) {
    auto entries = workspace().entries(folder);
    if (!entries) continue;
    for (const InstalledEntry& entry : *entries) {
      std::string_view file = entry.entry;
      if (file.size() < BUNDLE_ENDING.size() || file.substr(file.size() - BUNDLE_ENDING.size()) != BUNDLE_ENDING)
        continue;
      // A running application's name, and the first folder's copy, win.
      if (entry.id) names.try_emplace(*entry.id, file.substr(0, file.size() - BUNDLE_ENDING.size()));
    }
  }
  std::vector<std::pair<std::string, std::string>> listed(names.begin(), names.end());
  // Equal names keep the order of their identifiers, so the answer does not change from call to call.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const auto& a, const auto& b) { return before(a.second, b.second); });
  Json answer = Json::array();
  for (auto& [id, name] : listed) answer.push_back({{"id", id}, {"name", name}});
  return answer;
}

}  // namespace qc
