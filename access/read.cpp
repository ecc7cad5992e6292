#include "access/read.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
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
    {"AXRole", Asked::Always},           {"AXSubrole", Asked::Always},        {"AXTitle", Asked::Always},
    {"AXDescription", Asked::Always},    {"AXValue", Asked::Always},          {"AXEnabled", Asked::Always},
    {"AXFocused", Asked::Always},        {"AXSelected", Asked::Always},       {"AXExpanded", Asked::Always},
    {"AXMenuItemMarkChar", Asked::Always}, {"AXChildren", Asked::Always},     {"AXChildrenLeftOut", Asked::Presented},
    {"AXPosition", Asked::Presented},    {"AXSize", Asked::Presented},        {"AXTitleUIElement", Asked::Nameless},
    {"AXPlaceholderValue", Asked::Nameless},
};

namespace {
const std::string NO_CONTEXT;

class Reading {
 public:
  Reading(const Target& target, bool interactive, std::optional<double> depth)
      : target_(target), interactive_(interactive), depth_(depth) {}

  // Examines one element at `level`; what it yields is appended to `into`.
  void walk(const Element& element, int64_t level, const std::string& context, Json& into) {
    Role found = role(element);
    if (FURNITURE.count(found.system)) return;
    std::string called = name(element, found.said);
    bool text = found.said == "text";
    // A static text that only repeats its container's name says nothing new.
    if (text && !context.empty() && !called.empty() && context.find(called) != std::string::npos) return;
    if (found.said == "menuitem" && called.empty()) return;
    if (called.empty() && (text || LAYOUT.count(found.system))) {
      below(element, level, context, into);
      return;
    }
    if (interactive_) {
      // Only what can be acted on is listed; the rest still gets its reference, which is all an
      // entry would have left behind.
      if (WORKED.count(found.said))
        flat_.push_back(describe(element, target_, found, called));
      else
        ref(element, target_.id, found.said, called);
      below(element, level + 1, called, into);
      return;
    }
    Json entry = describe(element, target_, found, called);
    if (!depth_ || static_cast<double>(level) < *depth_) {
      Json reported;  // made an array only when there are children to examine
      below(element, level + 1, found.said == "window" ? NO_CONTEXT : called, reported);
      if (int64_t more = leftOut(element)) entry["more"] = more;
      if (!reported.empty()) entry["children"] = std::move(reported);
    }
    into.push_back(std::move(entry));
  }

  Json flat() { return std::move(flat_); }

 private:
  // Examines the children of one element at `level`, within the budget.
  void below(const Element& element, int64_t level, const std::string& context, Json& into) {
    // Once the budget is spent every child would be skipped; their list need not be read.
    if (visits_ >= VISITS) return;
    if (std::chrono::steady_clock::now() > deadline_) unanswered(target_);
    AxRead listed = accessibility().attribute(element, "AXChildren");
    if (listed.error == AxError::CannotComplete) unanswered(target_);
    auto* list = std::get_if<std::vector<Element>>(&listed.value);
    if (!listed.ok() || !list || list->empty()) return;
    std::vector<Element> kids = std::move(*list);
    // Only the children the budget still lets in are worth fetching ahead.
    size_t room = static_cast<size_t>(VISITS - visits_);
    if (kids.size() <= room)
      accessibility().prefetch(kids, READ_PLAN);
    else
      accessibility().prefetch(std::vector<Element>(kids.begin(), kids.begin() + static_cast<std::ptrdiff_t>(room)), READ_PLAN);
    // Room for one entry per child, made once rather than grown step by step.
    if (!interactive_) {
      if (into.is_null()) into = Json::array();
      auto& entries = into.get_ref<Json::array_t&>();
      entries.reserve(entries.size() + kids.size());
    }
    for (const Element& kid : kids) {
      if (++visits_ > VISITS) return;  // the rest are skipped as well
      walk(kid, level, context, into);
    }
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
  int64_t visits_ = 1;  // the root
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
  reading.walk(root, 1, std::string(), answer);
  if (interactive) return reading.flat();
  if (!rooted)
    if (auto bar = menuBar(found)) answer.push_back(std::move(*bar));
  return answer;
}

}  // namespace qc
