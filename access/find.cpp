/*
 * Searches a target window and its application's menu bar for elements with a wanted role, text or
 * both. `find` resolves the target and passes it to `matches`, which walks both trees with one
 * callback, has `fit` grade each element and sorts the hits by grade. `find` then cuts the sorted
 * list to the limit before describing anything, or fails with the number of elements searched when
 * nothing matched.
 */
#include "access/find.h"

#include <algorithm>
#include <tuple>

#include "access/attributes.h"
#include "access/describe.h"
#include "base/failure.h"
#include "base/unicode.h"
#include "base/json_value.h"

namespace qc {

namespace {
// How well an element's texts hold the wanted text: 0 best; nothing when they do not.
std::optional<int> fit(const Looked& seen, const std::string& text) {
  // A search by role alone has no text, so its hits all grade equally and only visibility and tree
  // order rank them.
  if (text.empty()) return 0;
  // With the text "save", the folded names "save", "save as" and "autosave" grade 0, 1 and 2.
  // `text` must come folded already, since it is compared as it stands.
  std::string name = folded(seen.name);
  if (name == text) return 0;
  if (name.rfind(text, 0) == 0) return 1;
  if (name.find(text) != std::string::npos) return 2;
  // These are read only once the name has failed, and only their first TEXT_CHARACTERS characters
  // are searched, so text further in is not found.
  for (const char* other : {"AXValue", "AXDescription"})
    if (auto said = qc::text(seen.element, other);
        said && folded(firstCharacters(std::move(*said), TEXT_CHARACTERS)).find(text) != std::string::npos)
      return 3;
  return std::nullopt;
}
}  // namespace

std::vector<Looked> matches(const Target& target, const Wanted& wanted, int64_t* searched) {
  struct Ranked {
    int fit;
    bool hidden;
    size_t order;
    Looked seen;
  };
  std::vector<Ranked> found;
  auto consider = [&](const Looked& seen) {
    if (wanted.role && seen.role.said != *wanted.role) return true;
    if (auto quality = fit(seen, wanted.text)) found.push_back({*quality, !seen.showing, found.size(), seen});
    return true;
  };
  Met met;
  int64_t looked = everyElement(target, target.window, consider, met);
  // The application's menus too, as `read` lists its menu bar beside the window.
  if (auto bar = attribute(target.app, "AXMenuBar"))
    if (auto* element = std::get_if<Element>(&*bar); element && *element)
      looked += everyElement(target, *element, consider, met);
  if (searched) *searched = looked;
  std::stable_sort(found.begin(), found.end(), [](const Ranked& a, const Ranked& b) {
    return std::tie(a.fit, a.hidden, a.order) < std::tie(b.fit, b.hidden, b.order);
  });
  std::vector<Looked> best;
  best.reserve(found.size());
  for (Ranked& ranked : found) best.push_back(std::move(ranked.seen));
  return best;
}

Json find(const FindRequest& request) {
  const Target found = target(request.app);
  const Wanted& wanted = *request.wanted;
  const auto limit = static_cast<size_t>(request.limit);
  int64_t searched = 0;
  std::vector<Looked> best = matches(found, wanted, &searched);
  if (best.empty()) {
    // Without text the role is dereferenced unchecked, so a request must carry at least one of the
    // two.
    std::string what = wanted.text.empty() ? "no " + *wanted.role
                                           : (wanted.role ? "no " + *wanted.role : std::string("nothing")) +
                                                 " with \"" + wanted.said + "\" in its name, value or description";
    fail(what + " among the " + std::to_string(searched) +
         " elements of the window; read the window to see what it holds");
  }
  if (best.size() > limit) best.resize(limit);
  Json entries = Json::array();
  for (const Looked& seen : best) entries.push_back(describe(seen.element, found, seen.role, seen.name));
  return entries;
}

}  // namespace qc
