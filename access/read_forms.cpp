/*
 * Filters a finished read down to what is visible and reduces it to its differences from an
 * earlier one. `readIn` takes the entries from `read`, prunes them with `visibleOnly` when asked,
 * then flattens them into a map by reference and hands that, with the stored earlier read, to
 * `changesFrom`. `ReadsSeen` holds the flattened reads, so each read asked for as changes becomes
 * the baseline of the next in its form. Pruning comes before flattening, so with both forms asked
 * for, an element that scrolls out of view is reported as removed.
 */
#include "access/read_forms.h"

#include <algorithm>
#include <optional>

#include "access/read.h"
#include "access/references.h"
#include "access/search.h"
#include "access/target.h"
#include "base/json_value.h"

namespace qc {

namespace {
// An entry without a box object yields nothing, which differs from an empty box at 0, 0; a single
// missing member counts as 0.
std::optional<Rect> boxOf(const Json& entry) {
  auto box = entry.find("box");
  if (box == entry.end() || !box->is_object()) return std::nullopt;
  return Rect{box->value("x", 0.0), box->value("y", 0.0), box->value("width", 0.0), box->value("height", 0.0)};
}

// Works from the leaves up: an entry outside the area survives when something below it is inside,
// and then carries only the children that survived.
std::optional<Json> shown(const Json& entry, const Rect& area) {
  Json kids = Json::array();
  if (auto children = entry.find("children"); children != entry.end())
    for (const Json& child : *children)
      if (auto kept = shown(child, area)) kids.push_back(std::move(*kept));
  if (kids.empty() && !meets(boxOf(entry), area)) return std::nullopt;
  Json kept = entry;
  kept.erase("children");
  if (!kids.empty()) kept["children"] = std::move(kids);
  return kept;
}

// The short entry of an element that was met again in the same read: its own entry is elsewhere.
bool metAgain(const Json& entry) { return entry.contains("again"); }

// Every entry of a read, flattened, with the entry that holds it.
void flatten(const Json& entries, const std::string& in, ReadsSeen::Seen& into) {
  for (const Json& entry : entries) {
    const std::string* reference = stringMember(entry, "ref");
    if (!reference || metAgain(entry)) continue;
    Json members = entry;
    members.erase("children");
    // The holder is pushed before what it holds, so `order` starts with the first top-level entry
    // that has a reference.
    into.order.push_back(*reference);
    into.entries[*reference] = {in, std::move(members)};
    if (auto children = entry.find("children"); children != entry.end()) flatten(*children, *reference, into);
  }
}

// The members of `now` that differ from `before`, a member that went as null; "in" when it moved.
Json differences(const ReadsSeen::Entry& before, const ReadsSeen::Entry& now) {
  Json changed = Json::object();
  for (const auto& [key, value] : now.members.items())
    if (key != "ref" && (!before.members.contains(key) || before.members[key] != value)) changed[key] = value;
  // A `value` that was "1" and is now absent gives {"value": null}, so the agent can tell it from
  // a member that stayed the same.
  for (const auto& [key, value] : before.members.items())
    if (key != "ref" && !now.members.contains(key)) changed[key] = nullptr;
  if (before.in != now.in) changed["in"] = now.in.empty() ? Json() : Json(now.in);
  return changed;
}

// Walks the new read and looks each reference up in the old one; an unchanged entry adds nothing
// itself, but its children are still compared.
void compare(const ReadsSeen::Seen& before, const ReadsSeen::Seen& now, const Json& entries, const std::string& in,
             Json& added, Json& changed) {
  for (const Json& entry : entries) {
    const std::string* reference = stringMember(entry, "ref");
    if (!reference || metAgain(entry)) continue;
    auto was = before.entries.find(*reference);
    if (was == before.entries.end()) {
      Json whole = entry;  // with what it holds: all of it is new to the agent
      if (!in.empty()) whole["in"] = in;
      added.push_back(std::move(whole));
      continue;
    }
    // `at` cannot miss here, because `flatten` built `now` from these same entries and skipped the
    // same ones.
    if (Json differs = differences(was->second, now.entries.at(*reference)); !differs.empty()) {
      Json change = {{"ref", *reference}};
      change.update(differs);
      changed.push_back(std::move(change));
    }
    if (auto children = entry.find("children"); children != entry.end())
      compare(before, now, *children, *reference, added, changed);
  }
}

}  // namespace

ReadsSeen::Seen* ReadsSeen::find(const std::string& app, const Element& window, const std::string& form) {
  for (Seen& one : seen_)
    if (one.app == app && one.window == window && one.form == form) return &one;
  return nullptr;
}

void ReadsSeen::keep(Seen seen) {
  seen_.erase(std::remove_if(seen_.begin(), seen_.end(),
                             [&](const Seen& one) {
                               return one.app == seen.app && one.window == seen.window && one.form == seen.form;
                             }),
              seen_.end());
  // The newest goes to the front, so cutting the list to KEPT drops the one stored longest ago.
  seen_.insert(seen_.begin(), std::move(seen));
  if (seen_.size() > KEPT) seen_.resize(KEPT);
}

Json visibleOnly(const Json& entries, double width, double height) {
  const Rect area{0, 0, width, height};
  Json kept = Json::array();
  for (const Json& entry : entries) {
    // The menu bar is kept whole without a test of its box, as the entry `read` builds for it has
    // none.
    if (entry.value("role", "") == "menubar") {
      kept.push_back(entry);
    } else if (auto shows = shown(entry, area)) {
      kept.push_back(std::move(*shows));
    }
  }
  return kept;
}

Json changesFrom(const ReadsSeen::Seen& before, const ReadsSeen::Seen& now, const Json& entries) {
  Json added = Json::array(), changed = Json::array(), removed = Json::array();
  compare(before, now, entries, "", added, changed);
  // A removed entry takes what it held with it: only the outermost are named.
  for (const std::string& reference : before.order) {
    if (now.entries.count(reference)) continue;
    const std::string& in = before.entries.at(reference).in;
    // If group e3 held button e4 and both are gone, only e3 is named; if e3 is still there, e4 is
    // named.
    if (in.empty() || now.entries.count(in)) removed.push_back(reference);
  }
  return {{"added", std::move(added)}, {"removed", std::move(removed)}, {"changed", std::move(changed)}};
}

Json readIn(const ReadRequest& request, ReadsSeen& seen) {
  Json entries = read(request);
  const bool visible = request.filter == ReadRequest::Filter::Visible;
  const bool changes = request.changes;
  if (!visible && !changes) return entries;

  const Target found = target(request.app);
  if (visible) entries = visibleOnly(entries, found.frame.width, found.frame.height);
  if (!changes) return entries;

  ReadsSeen::Seen now{found.id, found.window, request.form, {}, {}};
  flatten(entries, "", now);
  // `before` points into `seen`, so the answer must be made before `keep` moves the stored reads.
  // Testing its first reference is enough, since `forgetReferences` clears the whole table at once
  // and the numbering never goes back.
  const ReadsSeen::Seen* before = seen.find(now.app, now.window, now.form);
  // References forgotten since (the cache cleared) make the last read meaningless: all of it again.
  const bool comparable = before && (before->order.empty() || references().byRef.count(before->order.front()));
  Json answer = comparable ? changesFrom(*before, now, entries) : entries;
  seen.keep(std::move(now));
  return answer;
}

}  // namespace qc
