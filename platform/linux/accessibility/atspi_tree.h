#pragma once
// What the backend has learnt about accessible objects during one request. Nothing is kept from
// one request to the next: an application changes between requests, and a stale state (a check box
// shown unchecked after it was pressed) is worse than a second look.
//
// Within a request, facts are fetched in batches: the name, role, description, states and
// interfaces of every object of an application in one call (the application's own cache, when
// enough objects are wanted), and the rest (children, extents, text, ...) with all calls in flight
// together.
//
// Only calls every toolkit serves are sent, with one exception: Properties.GetAll (one call for an
// object's name, description, parent and child count) goes only to toolkits known to serve it. Qt 5
// crashes on it, whatever the interface. The tree itself always comes from the objects' own children lists: an
// application's cache can list a child twice under different indexes.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/accessibility/atspi_bus.h"
#include "platform/linux/accessibility/atspi_decode.h"
#include "platform/linux/accessibility/atspi_roles.h"

namespace qc {

struct Extents {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct Action {
  std::string name;
};

// One fact about an object: not asked yet, or asked with this outcome.
template <class T>
struct Fact {
  bool asked = false;
  AxError error = AxError::NoValue;
  T value{};
  bool ok() const { return asked && error == AxError::Success; }
  void set(T got) {
    asked = true;
    error = AxError::Success;
    value = std::move(got);
  }
  void failed(AxError code) {
    asked = true;
    error = code;
  }
};

struct Node {
  Fact<Basics> basics;
  // For a huge object (see huge()), only the children on the screen, with `leftOut` the others.
  Fact<std::vector<Ref>> children;
  int64_t leftOut = 0;
  Fact<Extents> extents;
  Fact<std::string> text;
  Fact<double> value;
  Fact<std::map<std::string, std::string>> attributes;
  Fact<std::vector<Ref>> labelledBy;
  Fact<std::vector<std::string>> actions;
  // A row, cell or item of a collection whose states alone were asked and say it is not shown:
  // nothing more of it is fetched (see fetchBelow).
  bool unshown = false;
};

// Which facts are wanted, as bits.
using Need = uint32_t;
inline constexpr Need BASICS = 1u << 0;
inline constexpr Need CHILDREN = 1u << 1;
inline constexpr Need EXTENTS = 1u << 2;
inline constexpr Need TEXT_CONTENT = 1u << 3;
inline constexpr Need CURRENT_VALUE = 1u << 4;
inline constexpr Need ATTRIBUTES = 1u << 5;
inline constexpr Need LABELLED_BY = 1u << 6;
inline constexpr Need ACTIONS = 1u << 7;

// Whether an object has too many children to list: a table with millions of cells, or a list that
// makes its items only when asked (it manages its descendants). Listing them would keep the
// application busy for minutes; only those on the screen are fetched.
bool huge(const Basics& basics);

class AtspiTree {
 public:
  explicit AtspiTree(AtspiBus& bus) : bus_(bus) {}

  // Forgets every fact (before each request, and after anything that may have changed the
  // application).
  void forget();

  // How long calls to this application may take; the default until set.
  void setTimeout(const std::string& bus, double seconds) { timeouts_[bus] = seconds; }
  double timeout(const std::string& bus) const;

  // The object with at least the facts in `need` asked for.
  const Node& node(const Ref& ref, Need need);
  // Asks for the facts of many objects at once: their basics first, then what `wanted` names for
  // each given its basics.
  void fetch(const std::vector<Ref>& refs, const std::function<Need(const Basics&)>& wanted);
  // Walks the tree below `root` a level at a time with every call of a level in flight together,
  // asking each object for the facts `wanted` names given its basics, until `limit` objects have
  // been seen. Objects whose `descend` says no are not entered. The rows, cells and items of a
  // collection (a table, list or menu) that do not show are passed over after one call each
  // (their states): a page's long table has hundreds of rows scrolled out, never read.
  void fetchBelow(const Ref& root, const std::function<Need(const Basics&)>& wanted,
                  const std::function<bool(const Basics&)>& descend, size_t limit);

  // Whether the basics of every one of these objects were asked for (or they were passed over).
  bool knows(const std::vector<Ref>& refs) const;
  // Whether an object was passed over as a collection's item that does not show.
  bool unshown(const Ref& ref) const;

  // How many calls went out, and in how many batches, since the last forget(): for the benchmark.
  size_t calls() const { return calls_; }
  size_t batches() const { return batches_; }

 private:
  void fetchBasics(const std::vector<Ref>& refs);
  // Marks the items of these collections (each with those of its children not fetched yet) that
  // do not show, and answers the others: one Collection.GetMatches call per collection where the
  // toolkit serves it, else one GetState call per item.
  std::vector<Ref> shownItems(const std::vector<std::pair<Ref, std::vector<Ref>>>& collections);
  // Learns, for each application not known yet, whether its toolkit serves Properties.GetAll.
  void learnToolkits(const std::unordered_set<std::string>& buses);
  bool snapshot(const std::string& bus);
  void add(std::vector<Call>& calls, const Ref& ref, Node& node, Need need);
  void fetchActions(const Ref& ref, Node& node);
  // Fills the children of a huge object with those on the screen.
  void fetchShown(const Ref& ref, Node& node);
  // The cells of a table between its top-left and bottom-right visible ones; nothing when the
  // table cannot say which those are.
  std::vector<Ref> visibleCells(const Ref& table, const Extents& box);
  void run(std::vector<Call>& calls);

  AtspiBus& bus_;
  std::unordered_map<Ref, Node, RefHash> nodes_;
  // Applications whose cache was read in this request (or found unusable).
  std::unordered_set<std::string> snapshots_;
  std::unordered_map<std::string, double> timeouts_;
  // Per application: whether Properties.GetAll is safe to send it. Kept across forget(): a unique
  // bus name is never given to another connection.
  std::unordered_map<std::string, bool> getAll_;
  // Applications whose toolkit sets SHOWING on windows only (GTK 4), where VISIBLE stands for it.
  std::unordered_set<std::string> visibleShows_;
  States shownStates(const std::string& bus, States states) const;
  // Objects fetched one by one per application in this request, to judge when a snapshot pays.
  std::unordered_map<std::string, size_t> oneByOne_;
  size_t calls_ = 0;
  size_t batches_ = 0;
};

}  // namespace qc
