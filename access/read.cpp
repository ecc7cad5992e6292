#include "access/read.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/attributes.h"
#include "access/describe.h"
#include "access/references.h"
#include "access/target.h"
#include "access/vocabulary.h"
#include "platform/platform.h"
#include "base/json_value.h"

namespace qc {

const ReadPlan READ_PLAN = {
    {"AXRole", Asked::Always},
    {"AXSubrole", Asked::Always},
    {"AXTitle", Asked::Always},
    {"AXDescription", Asked::Always},
    {"AXValue", Asked::Always},
    {"AXEnabled", Asked::Always},
    {"AXFocused", Asked::Always},
    {"AXSelected", Asked::Always},
    {"AXExpanded", Asked::Always},
    {"AXMenuItemMarkChar", Asked::Always},
    {"AXChildren", Asked::Always},
    {"AXChildrenLeftOut", Asked::Presented},
    {"AXPosition", Asked::Presented},
    {"AXSize", Asked::Presented},
    {"AXTitleUIElement", Asked::Nameless},
    {"AXPlaceholderValue", Asked::Nameless},
};

namespace {
const std::string NO_CONTEXT;

class Reading {
 public:
  Reading(const Target& target, bool interactive, std::optional<double> depth)
      : target_(target), interactive_(interactive), depth_(depth) {}

  // Examines the root and everything below it, in tree order; what the root yields is appended to
  // `into`. Each element is examined once, however often the application lists it (under two
  // parents, or inside itself), and the walk keeps its place in `listings_` rather than on the
  // stack, so no depth of tree can exhaust a thread's stack.
  void walk(const Element& root, Json& into) {
    examine(root, 1, NO_CONTEXT, into);
    while (!listings_.empty()) {
      Listing& top = listings_.back();
      if (top.next == top.kids.size() || visits_ > VISITS) {
        close(top);
        listings_.pop_back();
        continue;
      }
      const Element& kid = top.kids[top.next++];
      if (auto met = answered_.find(kid); met != answered_.end()) {
        answerAgain(kid, met->second, top);
        continue;
      }
      if (++visits_ > VISITS) continue;                 // the rest are skipped as well
      examine(kid, top.level, top.context, *top.into);  // `top` stays put: listings_ is a deque
    }
  }

  Json flat() { return std::move(flat_); }

 private:
  // The children of one examined element, as far as the walk has gone through them.
  struct Listing {
    std::vector<Element> kids;
    size_t next = 0;
    int64_t level = 0;
    std::string context;
    Json* into = nullptr;   // where their entries go
    Json* owner = nullptr;  // the entry whose "children" `into` is; null when the element was flattened
    std::unordered_set<Element, ElementHash> shownAgain;  // met again here and answered as such
  };
  // What an element met again is answered with: its first entry's reference, role and name; an
  // empty reference when it had no entry (flattened, or left out).
  struct Answered {
    std::string ref, role, name;
  };

  // Examines one element at `level`: appends what it yields to `into`, and lists its children when
  // they are to be examined.
  void examine(const Element& element, int64_t level, const std::string& context, Json& into) {
    Answered& answered = answered_[element];
    Role found = role(element);
    if (FURNITURE.count(found.system)) return;
    std::string called = name(element, found.said);
    bool text = found.said == "text";
    // A static text that only repeats its container's name says nothing new.
    if (text && !context.empty() && !called.empty() && context.find(called) != std::string::npos) return;
    if (found.said == "menuitem" && called.empty()) return;
    if (called.empty() && (text || LAYOUT.count(found.system))) {
      list(element, level, context, into, nullptr);
      return;
    }
    if (interactive_) {
      // Only what can be acted on is listed; the rest still gets its reference, which is all an
      // entry would have left behind.
      if (WORKED.count(found.said))
        flat_.push_back(describe(element, target_, found, called));
      else
        ref(element, target_.id, found.said, called);
      list(element, level + 1, called, into, nullptr);
      return;
    }
    Json entry = describe(element, target_, found, called);
    answered = {entry["ref"].get<std::string>(), found.said, called};
    const bool deeper = !depth_ || static_cast<double>(level) < *depth_;
    // At the deepest level a reply can carry, the children are only counted; reading below this
    // element with its reference shows them.
    const bool deepest = deeper && level >= DEEPEST_LEVEL;
    if (deeper) {
      int64_t more = leftOut(element);
      if (deepest) more += static_cast<int64_t>(children(element).size());
      if (more) entry["more"] = more;
    }
    into.push_back(std::move(entry));
    if (deeper && !deepest)
      list(element, level + 1, found.said == "window" ? NO_CONTEXT : called, into.back()["children"], &into.back());
  }

  // Lists the children of one element, to be examined at `level` within the budget. `into` is where
  // their entries go; `owner`, when given, is the entry that holds `into` as its "children".
  void list(const Element& element, int64_t level, const std::string& context, Json& into, Json* owner) {
    // Once the budget is spent every child would be skipped; their list need not be read.
    if (visits_ >= VISITS) return noChildren(owner);
    if (std::chrono::steady_clock::now() > deadline_) unanswered(target_);
    AxRead listed = accessibility().attribute(element, "AXChildren");
    if (listed.error == AxError::CannotComplete) unanswered(target_);
    auto* kids = std::get_if<std::vector<Element>>(&listed.value);
    if (!listed.ok() || !kids || kids->empty()) return noChildren(owner);
    // Only the children not met yet that the budget still lets in are worth fetching ahead.
    const auto room = static_cast<size_t>(VISITS - visits_);
    std::vector<Element> ahead;
    ahead.reserve(std::min(room, kids->size()));
    for (const Element& kid : *kids) {
      if (ahead.size() == room) break;
      if (!answered_.count(kid)) ahead.push_back(kid);
    }
    if (!ahead.empty()) accessibility().prefetch(ahead, READ_PLAN);
    // Room for one entry per child, made once rather than grown step by step.
    if (!interactive_) {
      if (into.is_null()) into = Json::array();
      auto& entries = into.get_ref<Json::array_t&>();
      entries.reserve(entries.size() + std::min(kids->size(), room));
    }
    Listing& made = listings_.emplace_back();
    made.kids = std::move(*kids);
    made.level = level;
    made.context = context;
    made.into = &into;
    made.owner = owner;
  }

  // An entry whose children all yielded nothing has no "children".
  static void noChildren(Json* owner) {
    if (owner) owner->erase("children");
  }
  void close(const Listing& listing) {
    if (listing.owner && listing.into->empty()) noChildren(listing.owner);
  }

  // A child met before is not examined again; in the tree it gets a short entry that names it, once
  // per listing, and the children of what it names are not repeated.
  void answerAgain(const Element& kid, const Answered& answered, Listing& listing) {
    if (interactive_ || answered.ref.empty() || again_ >= VISITS) return;
    if (!listing.shownAgain.insert(kid).second) return;
    ++again_;
    Json entry = Json::object();
    auto& members = entry.get_ref<Json::object_t&>();
    members.reserve(4);
    members.emplace_back("ref", answered.ref);
    members.emplace_back("role", answered.role);
    if (!answered.name.empty()) members.emplace_back("name", answered.name);
    members.emplace_back("again", true);
    listing.into->push_back(std::move(entry));
  }

  // How many children of a huge element were left out of its listing (only those on the screen are
  // listed); 0 for others.
  static int64_t leftOut(const Element& element) {
    AxRead read = accessibility().attribute(element, "AXChildrenLeftOut");
    auto* count = std::get_if<Number>(&read.value);
    return read.ok() && count && count->value > 0 ? static_cast<int64_t>(count->value) : 0;
  }

  const Target& target_;
  bool interactive_;
  std::optional<double> depth_;
  int64_t visits_ = 1;                                           // the root
  int64_t again_ = 0;                                            // short entries for elements met again
  std::unordered_map<Element, Answered, ElementHash> answered_;  // every element examined so far
  std::deque<Listing> listings_;
  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(READ_SECONDS));
  Json flat_ = Json::array();
};

// The application's menu bar and its top-level menus, or nothing when there is none to show.
std::optional<Json> menuBar(const Target& target) {
  auto value = attribute(target.app, "AXMenuBar");
  if (!value) return std::nullopt;
  auto* bar = std::get_if<Element>(&*value);
  if (!bar || !*bar) return std::nullopt;
  Json items = Json::array();
  for (const Element& item : children(*bar)) {
    std::string called = name(item, "menuitem");
    if (called.empty() || called == "Apple") continue;
    items.push_back({{"ref", ref(item, target.id, "menuitem", called)}, {"role", "menuitem"}, {"name", called}});
  }
  if (items.empty()) return std::nullopt;
  return Json{{"ref", ref(*bar, target.id, "menubar", "")}, {"role", "menubar"}, {"children", std::move(items)}};
}
}  // namespace

Json read(const ReadRequest& request) {
  Target found = target(request.app);
  bool interactive = request.filter == ReadRequest::Filter::Interactive;
  std::optional<double> depth = request.depth;

  Element root = found.window;
  bool rooted = request.rooted;
  if (request.ref) root = live(*request.ref, found);

  Reading reading(found, interactive, depth);
  // Declares what the walk reads, so that the root's facts and those of everything below it can be
  // fetched together.
  accessibility().prefetch({root}, READ_PLAN);
  Json answer = Json::array();
  reading.walk(root, answer);
  if (interactive) return reading.flat();
  if (!rooted)
    if (auto bar = menuBar(found)) answer.push_back(std::move(*bar));
  return answer;
}

}  // namespace qc
