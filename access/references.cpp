#include "access/references.h"

#include "access/attributes.h"
#include "access/vocabulary.h"
#include "platform/platform.h"
#include "base/failure.h"
#include "process/globals.h"

namespace qc {

References& references() {
  static References table;
  requireWork("the element references");
  return table;
}

void forgetReferences() {
  References& table = references();
  table.byRef.clear();
  table.refOf.clear();
}

std::string ref(const Element& element, const std::string& app, const std::string& role, const std::string& name) {
  References& table = references();
  if (table.refOf.size() > REMEMBERED) forgetReferences();
  auto [held, fresh] = table.refOf.try_emplace(element);
  if (fresh) {
    held->second = "e" + std::to_string(++table.given);
    table.byRef.insert_or_assign(held->second, Known{element, app, role, name});
    return held->second;
  }
  // The latest description and the latest application always win. The element kept is the same
  // user-interface object whichever handle of it is kept.
  Known& known = table.byRef[held->second];
  if (!known.element) known.element = element;
  known.app = app;
  known.role = role;
  known.name = name;
  return held->second;
}

namespace {
const Known& given(const std::string& reference, const Target& target) {
  References& table = references();
  auto found = table.byRef.find(reference);
  if (found == table.byRef.end() || found->second.app != target.id)
    fail(reference + " is not a reference this window has given; read it again");
  return found->second;
}
}  // namespace

// An element that answers but simply has no role is still there: it was read as "unknown" and can
// be checked as such.
std::optional<Element> held(const std::string& reference, const Target& target) {
  const Known& known = given(reference, target);
  if (vanished(accessibility().attribute(known.element, "AXRole").error)) return std::nullopt;
  return known.element;
}

Element live(const std::string& reference, const Target& target) {
  const Known& known = given(reference, target);
  if (vanished(accessibility().attribute(known.element, "AXRole").error))
    fail(reference + " is no longer in the window; read it again");
  Role now = role(known.element);
  std::string called = name(known.element, now.said);
  if (now.said == known.role && called == known.name) return known.element;
  std::string seen = now.said;
  if (!called.empty()) seen += " \"" + called + "\"";
  fail(reference + " is no longer in the window (it is now " + seen + "); read it again");
}

}  // namespace qc
