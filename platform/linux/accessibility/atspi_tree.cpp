#include "platform/linux/accessibility/atspi_tree.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace qc {

namespace {
constexpr double DEFAULT_TIMEOUT = 3.0;
// An application's cache costs about as much as fetching two dozen objects one by one; it is read
// once that many objects of the application are wanted.
constexpr size_t SNAPSHOT_AT = 24;

// A list that manages its descendants is listed whole up to this many children (GTK's tree views
// manage theirs and hold a few); any object is listed whole up to the reading budget.
constexpr int32_t MANAGED_LISTED = 500;
constexpr int32_t LISTED = 6000;
// Collections with more items than this are asked which of their items show before the items' other
// facts are fetched.
constexpr size_t MOSTLY_SHOWN = 32;
// The most children of a huge object fetched: a screenful of cells.
constexpr int32_t SHOWN = 1500;

constexpr const char* ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr const char* TABLE_INTERFACE = "org.a11y.atspi.Table";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";

// Toolkits whose bridge answers Properties.GetAll (the ATK bridge and GTK 4 serve properties
// through GDBus). Any other, Qt 5 first of all, gets one Get per property.
bool servesGetAll(std::string_view toolkit) {
  for (std::string_view known : {"GTK", "gtk", "Gecko", "VCL", "Chromium"})
    if (toolkit == known) return true;
  return false;
}

// The calls that make an object's basics, gathered before they count.
struct BasicsParts {
  Basics basics;
  AxError error = AxError::Success;
  std::optional<std::map<std::string, std::string>> attributes;
};

// A property read one at a time: its reply "(v)" opened as `type` and given to `take`.
Call property(const Ref& ref, const char* name, const char* type, BasicsParts* part,
              std::function<void(GVariant*)> take) {
  return Call{ref,
              PROPERTIES,
              "Get",
              owned(g_variant_new("(ss)", ACCESSIBLE, name)),
              "(v)",
              [part, type, take = std::move(take)](GVariant* reply, AxError error) {
                if (!reply) {
                  if (part->error == AxError::Success) part->error = error;
                  return;
                }
                VariantPtr boxed;
                g_variant_get(reply, "(v)", &boxed);
                if (g_variant_is_of_type(boxed.get(), G_VARIANT_TYPE(type))) take(boxed.get());
              }};
}
}  // namespace

bool huge(const Basics& basics) {
  return basics.childCount > LISTED ||
         (basics.childCount > MANAGED_LISTED && has(basics.states, ATSPI_STATE_MANAGES_DESCENDANTS));
}

void AtspiTree::forget() {
  nodes_.clear();
  snapshots_.clear();
  oneByOne_.clear();
  calls_ = 0;
  batches_ = 0;
}

double AtspiTree::timeout(const std::string& bus) const {
  auto set = timeouts_.find(bus);
  return set == timeouts_.end() ? DEFAULT_TIMEOUT : set->second;
}

void AtspiTree::run(std::vector<Call>& calls) {
  if (calls.empty()) return;
  calls_ += calls.size();
  ++batches_;
  // Every call of a batch waits as long as the slowest application allows.
  double seconds = 0;
  for (const Call& call : calls) seconds = std::max(seconds, timeout(call.target.bus));
  bus_.run(calls, seconds);
}

bool AtspiTree::snapshot(const std::string& busName) {
  if (!snapshots_.insert(busName).second) return false;
  AxError error = AxError::Success;
  VariantPtr reply = bus_.call(Ref{busName, "/org/a11y/atspi/cache"}, "org.a11y.atspi.Cache", "GetItems", nullptr,
                               nullptr, timeout(busName), &error);
  ++calls_;
  ++batches_;
  // Only the layout of this generation of the interface is understood; others fall back to
  // asking object by object. Objects left out (over the bound, or cached without their child
  // count: a count read wrongly as small would have all the children of one that manages its
  // descendants listed) are asked on their own.
  return reply && cacheItemsOf(reply.get(), busName, [&](const Ref& ref, Basics basics) {
           Node& node = nodes_[ref];
           if (node.basics.asked) return;
           basics.states = shownStates(ref.bus, basics.states);
           node.basics.set(std::move(basics));
         });
}

States AtspiTree::shownStates(const std::string& bus, States states) const {
  // Below its windows GTK 4 says VISIBLE for what it shows (a hidden widget is not VISIBLE) and
  // never SHOWING, where other toolkits say both: VISIBLE stands for SHOWING there.
  if (visibleShows_.count(bus) && has(states, ATSPI_STATE_VISIBLE)) states |= States(1) << ATSPI_STATE_SHOWING;
  return states;
}

void AtspiTree::learnToolkits(const std::unordered_set<std::string>& buses) {
  std::vector<Call> calls;
  for (const std::string& bus : buses) {
    if (getAll_.count(bus)) continue;
    getAll_[bus] = false;  // until the toolkit says otherwise
    calls.push_back({Ref{bus, ROOT_PATH}, PROPERTIES, "Get",
                     owned(g_variant_new("(ss)", "org.a11y.atspi.Application", "ToolkitName")), "(v)",
                     [this, bus](GVariant* reply, AxError) {
                       if (!reply) return;
                       VariantPtr boxed;
                       g_variant_get(reply, "(v)", &boxed);
                       if (!g_variant_is_of_type(boxed.get(), G_VARIANT_TYPE_STRING)) return;
                       const std::string_view toolkit = g_variant_get_string(boxed.get(), nullptr);
                       getAll_[bus] = servesGetAll(toolkit);
                       // GTK 4 ("GTK"; GTK 3's bridge says "gtk") sets SHOWING on windows only.
                       if (toolkit == "GTK") visibleShows_.insert(bus);
                     }});
  }
  run(calls);
}

void AtspiTree::fetchBasics(const std::vector<Ref>& refs) {
  std::unordered_map<std::string, size_t> lacking;
  for (const Ref& ref : refs)
    if (!nodes_[ref].basics.asked) ++lacking[ref.bus];
  std::unordered_set<std::string> buses;
  for (const auto& [bus, count] : lacking) buses.insert(bus);
  // The toolkit first: what its states mean depends on it.
  learnToolkits(buses);
  for (const auto& [bus, count] : lacking)
    if (count >= SNAPSHOT_AT || oneByOne_[bus] + count >= 2 * SNAPSHOT_AT) snapshot(bus);

  std::vector<Call> calls;
  std::vector<std::unique_ptr<BasicsParts>> parts;
  std::vector<Ref> asked;
  std::unordered_set<Ref, RefHash> once;
  for (const Ref& ref : refs) {
    if (nodes_[ref].basics.asked || !once.insert(ref).second) continue;
    ++oneByOne_[ref.bus];
    parts.push_back(std::make_unique<BasicsParts>());
    asked.push_back(ref);
    BasicsParts* part = parts.back().get();
    auto fail = [part](AxError error) {
      if (part->error == AxError::Success) part->error = error;
    };
    if (getAll_[ref.bus]) {
      calls.push_back(
          {ref, PROPERTIES, "GetAll", owned(g_variant_new("(s)", ACCESSIBLE)), "(a{sv})",
           [part, fail](GVariant* reply, AxError error) {
             if (!reply) return fail(error);
             VariantPtr dictionary(g_variant_get_child_value(reply, 0));
             const char* text = nullptr;
             if (g_variant_lookup(dictionary.get(), "Name", "&s", &text)) part->basics.name = boundedText(text);
             if (g_variant_lookup(dictionary.get(), "Description", "&s", &text))
               part->basics.description = boundedText(text);
             gint32 count = 0;
             if (g_variant_lookup(dictionary.get(), "ChildCount", "i", &count)) part->basics.childCount = count;
             const char* bus = nullptr;
             const char* path = nullptr;
             if (g_variant_lookup(dictionary.get(), "Parent", "(&s&o)", &bus, &path)) part->basics.parent = {bus, path};
             if (VariantPtr attributes{g_variant_lookup_value(dictionary.get(), "Attributes", G_VARIANT_TYPE("a{ss}"))})
               part->attributes = attributesOf(attributes.get());
           }});
    } else {
      calls.push_back(property(ref, "Name", "s", part, [part](GVariant* v) {
        part->basics.name = boundedText(g_variant_get_string(v, nullptr));
      }));
      calls.push_back(property(ref, "Description", "s", part, [part](GVariant* v) {
        part->basics.description = boundedText(g_variant_get_string(v, nullptr));
      }));
      calls.push_back(property(ref, "ChildCount", "i", part,
                               [part](GVariant* v) { part->basics.childCount = g_variant_get_int32(v); }));
      calls.push_back(property(ref, "Parent", "(so)", part, [part](GVariant* v) {
        const char* bus = nullptr;
        const char* path = nullptr;
        g_variant_get(v, "(&s&o)", &bus, &path);
        part->basics.parent = {bus, path};
      }));
    }
    Call role{ref, ACCESSIBLE, "GetRole", nullptr, "(u)", [part, fail](GVariant* reply, AxError error) {
                if (!reply) return fail(error);
                g_variant_get(reply, "(u)", &part->basics.role);
              }};
    Call states{ref, ACCESSIBLE, "GetState", nullptr, "(au)", [part, fail](GVariant* reply, AxError error) {
                  if (!reply) return fail(error);
                  GVariantIter* words = nullptr;
                  g_variant_get(reply, "(au)", &words);
                  part->basics.states = statesOf(VariantIterPtr(words).get());
                }};
    Call interfaces{ref, ACCESSIBLE, "GetInterfaces", nullptr, "(as)", [part, fail](GVariant* reply, AxError error) {
                      if (!reply) return fail(error);
                      GVariantIter* names = nullptr;
                      g_variant_get(reply, "(as)", &names);
                      part->basics.interfaces = interfacesOf(VariantIterPtr(names).get());
                    }};
    calls.push_back(std::move(role));
    calls.push_back(std::move(states));
    calls.push_back(std::move(interfaces));
  }
  run(calls);
  for (size_t i = 0; i < asked.size(); ++i) {
    Node& node = nodes_[asked[i]];
    BasicsParts& part = *parts[i];
    if (part.error != AxError::Success) {
      node.basics.failed(part.error);
      continue;
    }
    part.basics.states = shownStates(asked[i].bus, part.basics.states);
    node.basics.set(std::move(part.basics));
    if (part.attributes && !node.attributes.asked) node.attributes.set(std::move(*part.attributes));
  }
}

void AtspiTree::add(std::vector<Call>& calls, const Ref& ref, Node& node, Need need) {
  // Without basics yet, every interface is tried; an object without it answers with an error.
  bool known = node.basics.ok();
  uint32_t offers = known ? node.basics.value.interfaces : ~0u;
  auto unsupported = [&](auto& fact) { fact.failed(AxError::AttributeUnsupported); };
  // The node stays where it is: the map is not changed while calls are in flight.
  Node* at = &node;

  // A huge object's children are fetched by fetchShown, after this batch.
  if ((need & CHILDREN) && !node.children.asked && !(known && huge(node.basics.value))) {
    if (known && node.basics.value.childCount == 0) {
      node.children.set({});
    } else {
      node.children.asked = true;
      calls.push_back(
          {ref, ACCESSIBLE, "GetChildren", nullptr, "(a(so))", [at, own = ref.bus](GVariant* reply, AxError error) {
             if (!reply) return at->children.failed(error);
             VariantPtr list(g_variant_get_child_value(reply, 0));
             size_t over = 0;
             at->children.set(refsOf(list.get(), own, &over));
             at->leftOut = int64_t(over);
           }});
    }
  }
  if ((need & EXTENTS) && !node.extents.asked) {
    if (!(offers & COMPONENT)) {
      unsupported(node.extents);
    } else {
      node.extents.asked = true;
      calls.push_back({ref, "org.a11y.atspi.Component", "GetExtents",
                       owned(g_variant_new("(u)", static_cast<guint32>(ATSPI_COORD_TYPE_SCREEN))), "((iiii))",
                       [at](GVariant* reply, AxError error) {
                         if (!reply) return at->extents.failed(error);
                         Extents box;
                         g_variant_get(reply, "((iiii))", &box.x, &box.y, &box.width, &box.height);
                         at->extents.set(box);
                       }});
    }
  }
  if ((need & TEXT_CONTENT) && !node.text.asked) {
    if (!(offers & TEXT)) {
      unsupported(node.text);
    } else {
      node.text.asked = true;
      calls.push_back({ref, "org.a11y.atspi.Text", "GetText", owned(g_variant_new("(ii)", 0, -1)), "(s)",
                       [at](GVariant* reply, AxError error) {
                         if (!reply) return at->text.failed(error);
                         const char* text = nullptr;
                         g_variant_get(reply, "(&s)", &text);
                         at->text.set(boundedText(text, MOST_TEXT));
                       }});
    }
  }
  if ((need & CURRENT_VALUE) && !node.value.asked) {
    if (!(offers & VALUE)) {
      unsupported(node.value);
    } else {
      node.value.asked = true;
      calls.push_back({ref, PROPERTIES, "Get", owned(g_variant_new("(ss)", "org.a11y.atspi.Value", "CurrentValue")),
                       "(v)", [at](GVariant* reply, AxError error) {
                         if (!reply) return at->value.failed(error);
                         VariantPtr boxed;
                         g_variant_get(reply, "(v)", &boxed);
                         if (!g_variant_is_of_type(boxed.get(), G_VARIANT_TYPE_DOUBLE))
                           return at->value.failed(AxError::NoValue);
                         at->value.set(g_variant_get_double(boxed.get()));
                       }});
    }
  }
  if ((need & ATTRIBUTES) && !node.attributes.asked) {
    node.attributes.asked = true;
    calls.push_back({ref, ACCESSIBLE, "GetAttributes", nullptr, "(a{ss})", [at](GVariant* reply, AxError error) {
                       if (!reply) return at->attributes.failed(error);
                       VariantPtr dictionary(g_variant_get_child_value(reply, 0));
                       at->attributes.set(attributesOf(dictionary.get()));
                     }});
  }
  if ((need & LABELLED_BY) && !node.labelledBy.asked) {
    node.labelledBy.asked = true;
    calls.push_back({ref, ACCESSIBLE, "GetRelationSet", nullptr, "(a(ua(so)))",
                     [at, own = ref.bus](GVariant* reply, AxError error) {
                       if (!reply) return at->labelledBy.failed(error);
                       std::vector<Ref> labels;
                       VariantPtr relations(g_variant_get_child_value(reply, 0));
                       GVariantIter iter;
                       g_variant_iter_init(&iter, relations.get());
                       guint32 type = 0;
                       GVariant* targets = nullptr;
                       while (labels.size() < MOST_CHILDREN &&
                              g_variant_iter_next(&iter, "(u@a(so))", &type, &targets)) {
                         if (type == ATSPI_RELATION_LABELLED_BY) {
                           auto found = refsOf(targets, own);
                           labels.insert(labels.end(), found.begin(), found.end());
                         }
                         g_variant_unref(targets);
                       }
                       at->labelledBy.set(std::move(labels));
                     }});
  }
}

const Node& AtspiTree::node(const Ref& ref, Need need) {
  Node& found = nodes_[ref];
  if ((need & (BASICS | ACTIONS)) && !found.basics.asked) fetchBasics({ref});
  std::vector<Call> calls;
  add(calls, ref, found, need);
  run(calls);
  if ((need & CHILDREN) && !found.children.asked) fetchShown(ref, found);
  if ((need & ACTIONS) && !found.actions.asked) fetchActions(ref, found);
  return found;
}

std::vector<Ref> AtspiTree::visibleCells(const Ref& table, const Extents& box) {
  if (box.width < 2 || box.height < 2) return {};
  // The cells at two corners, then where they are in the table.
  Ref corner[2];
  std::vector<Call> calls;
  for (int i = 0; i < 2; ++i) {
    gint32 x = i == 0 ? box.x + 1 : box.x + box.width - 2, y = i == 0 ? box.y + 1 : box.y + box.height - 2;
    calls.push_back({table, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                     owned(g_variant_new("(iiu)", x, y, static_cast<guint32>(ATSPI_COORD_TYPE_SCREEN))), "((so))",
                     [&corner, i, &table](GVariant* reply, AxError) {
                       if (reply) corner[i] = refOf(reply, table.bus);
                     }});
  }
  run(calls);
  if (corner[0].empty() || corner[1].empty()) return {};
  gint32 index[2] = {-1, -1};
  calls.clear();
  for (int i = 0; i < 2; ++i)
    calls.push_back({corner[i], ACCESSIBLE, "GetIndexInParent", nullptr, "(i)", [&index, i](GVariant* reply, AxError) {
                       if (reply) g_variant_get(reply, "(i)", &index[i]);
                     }});
  run(calls);
  gint32 row[2] = {-1, -1}, column[2] = {-1, -1};
  calls.clear();
  for (int i = 0; i < 2; ++i) {
    if (index[i] < 0) return {};
    calls.push_back({table, TABLE_INTERFACE, "GetRowAtIndex", owned(g_variant_new("(i)", index[i])), "(i)",
                     [&row, i](GVariant* reply, AxError) {
                       if (reply) g_variant_get(reply, "(i)", &row[i]);
                     }});
    calls.push_back({table, TABLE_INTERFACE, "GetColumnAtIndex", owned(g_variant_new("(i)", index[i])), "(i)",
                     [&column, i](GVariant* reply, AxError) {
                       if (reply) g_variant_get(reply, "(i)", &column[i]);
                     }});
  }
  run(calls);
  if (row[0] < 0 || column[0] < 0 || row[1] < row[0] || column[1] < column[0]) return {};
  int64_t columns = int64_t(column[1]) - column[0] + 1;
  int64_t rows = std::min<int64_t>(int64_t(row[1]) - row[0] + 1, std::max<int64_t>(1, SHOWN / columns));
  std::vector<Ref> cells(size_t(rows * std::min<int64_t>(columns, SHOWN)));
  calls.clear();
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < columns && c < SHOWN; ++c) {
      Ref* into = &cells[size_t(r * std::min<int64_t>(columns, SHOWN) + c)];
      calls.push_back({table, TABLE_INTERFACE, "GetAccessibleAt",
                       owned(g_variant_new("(ii)", gint32(row[0] + r), gint32(column[0] + c))), "((so))",
                       [into, &table](GVariant* reply, AxError) {
                         if (reply) *into = refOf(reply, table.bus);
                       }});
    }
  run(calls);
  std::erase_if(cells, [](const Ref& cell) { return cell.empty(); });
  return cells;
}

void AtspiTree::fetchShown(const Ref& ref, Node& node) {
  if (!node.basics.ok()) return node.children.failed(node.basics.error);
  std::vector<Ref> shown;
  const Basics& basics = node.basics.value;
  if (basics.interfaces & TABLE) {
    const Node& box = this->node(ref, EXTENTS);
    if (box.extents.ok()) shown = visibleCells(ref, box.extents.value);
  }
  if (shown.empty()) {
    // Without a table's help: the first children, of which those on the screen are kept.
    std::vector<Ref> first(size_t(std::min(basics.childCount, SHOWN)));
    std::vector<Call> calls;
    for (size_t i = 0; i < first.size(); ++i)
      calls.push_back({ref, ACCESSIBLE, "GetChildAtIndex", owned(g_variant_new("(i)", gint32(i))), "((so))",
                       [into = &first[i], &ref](GVariant* reply, AxError) {
                         if (reply) *into = refOf(reply, ref.bus);
                       }});
    run(calls);
    std::erase_if(first, [](const Ref& child) { return child.empty(); });
    fetchBasics(first);
    for (const Ref& child : first)
      if (const Node& seen = nodes_[child]; seen.basics.ok() && has(seen.basics.value.states, ATSPI_STATE_SHOWING))
        shown.push_back(child);
  }
  node.leftOut = std::max<int64_t>(0, int64_t(basics.childCount) - int64_t(shown.size()));
  node.children.set(std::move(shown));
}

void AtspiTree::fetchActions(const Ref& ref, Node& node) {
  if (!node.basics.ok()) return node.actions.failed(node.basics.error);
  if (!(node.basics.value.interfaces & ACTION)) return node.actions.set({});
  // The names GetActions gives are translated; GetName gives the ones to compare. Most objects have
  // a few actions, so the count and the first names are asked together.
  constexpr int32_t FIRST = 4;
  int32_t count = 0;
  AxError error = AxError::Success;
  std::vector<std::string> names(FIRST);
  auto nameCall = [&](int32_t index) {
    return Call{ref,
                "org.a11y.atspi.Action",
                "GetName",
                owned(g_variant_new("(i)", index)),
                "(s)",
                [&names, index](GVariant* reply, AxError) {
                  const char* name = "";
                  if (reply) g_variant_get(reply, "(&s)", &name);
                  names[size_t(index)] = boundedText(name);
                }};
  };
  std::vector<Call> calls;
  calls.push_back({ref, PROPERTIES, "Get", owned(g_variant_new("(ss)", "org.a11y.atspi.Action", "NActions")), "(v)",
                   [&](GVariant* reply, AxError got) {
                     if (!reply) {
                       error = got;
                       return;
                     }
                     GVariant* boxed = nullptr;
                     g_variant_get(reply, "(v)", &boxed);
                     if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_INT32)) count = g_variant_get_int32(boxed);
                     g_variant_unref(boxed);
                   }});
  for (int32_t i = 0; i < FIRST; ++i) calls.push_back(nameCall(i));
  run(calls);
  if (error != AxError::Success) return node.actions.failed(error);
  count = std::clamp(count, 0, 256);
  if (count > FIRST) {
    names.resize(size_t(count));
    std::vector<Call> more;
    for (int32_t i = FIRST; i < count; ++i) more.push_back(nameCall(i));
    run(more);
  }
  names.resize(size_t(count));
  node.actions.set(std::move(names));
}

void AtspiTree::fetch(const std::vector<Ref>& refs, const std::function<Need(const Basics&)>& wanted) {
  fetchBasics(refs);
  // Every node exists now: the map does not change while calls are in flight.
  std::vector<Call> calls;
  for (const Ref& ref : refs) {
    Node& found = nodes_[ref];
    if (found.basics.ok()) add(calls, ref, found, wanted(found.basics.value));
  }
  run(calls);
}

bool AtspiTree::knows(const std::vector<Ref>& refs) const {
  return std::all_of(refs.begin(), refs.end(), [this](const Ref& ref) {
    auto found = nodes_.find(ref);
    return found != nodes_.end() && (found->second.basics.asked || found->second.unshown);
  });
}

bool AtspiTree::unshown(const Ref& ref) const {
  auto found = nodes_.find(ref);
  return found != nodes_.end() && found->second.unshown && !found->second.basics.asked;
}

namespace {
// Collection.GetMatches for the children of an object that are SHOWING: the toolkit's bridge looks
// at every child's states in the application itself, where a call per child costs the application a
// message each (of a page's table of 800 rows, 1 call in place of 800, in a fiftieth of the time).
Call showingChildren(const Ref& parent, std::optional<std::unordered_set<std::string>>* into) {
  gint32 states[2] = {0, 0};
  states[ATSPI_STATE_SHOWING / 32] |= gint32(1u << (ATSPI_STATE_SHOWING % 32));
  GVariant* words = g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, states, 2, sizeof(gint32));
  // Every other part of the rule matches anything: empty, with "all of them" as the match type
  // (a bridge counts an invalid match type as no match at all).
  const gint32 ALL = ATSPI_Collection_MATCH_ALL;
  GVariant* rule = g_variant_new(
      "(@aii@a{ss}i@aii@asib)", words, ALL, g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0), ALL,
      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), ALL, g_variant_new_strv(nullptr, 0), ALL, FALSE);
  // Canonical order, no limit, children only (not their descendants).
  return Call{
      parent,
      "org.a11y.atspi.Collection",
      "GetMatches",
      owned(g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, guint32(ATSPI_Collection_SORT_ORDER_CANONICAL), 0, FALSE)),
      "(a(so))",
      [into, own = parent.bus](GVariant* reply, AxError) {
        if (!reply) return;
        VariantPtr list(g_variant_get_child_value(reply, 0));
        into->emplace();
        for (Ref& shown : refsOf(list.get(), own)) (*into)->insert(std::move(shown.path));
      }};
}
}  // namespace

std::vector<Ref> AtspiTree::shownItems(const std::vector<std::pair<Ref, std::vector<Ref>>>& collections) {
  // The paths of the children that show, per collection that was asked in one call.
  std::vector<std::optional<std::unordered_set<std::string>>> matched(collections.size());
  std::vector<Call> calls;
  for (size_t i = 0; i < collections.size(); ++i) {
    const auto& [parent, items] = collections[i];
    const Node& above = nodes_[parent];
    // The bridge looks at every child: never at those of a huge object (a sheet's million cells),
    // whose shown ones were found otherwise. GTK 4 says VISIBLE for SHOWING, which a rule on
    // states would not see; it has no such interface anyway.
    if (above.basics.ok() && (above.basics.value.interfaces & COLLECTION) && !huge(above.basics.value) &&
        !visibleShows_.count(parent.bus))
      calls.push_back(showingChildren(parent, &matched[i]));
  }
  run(calls);
  std::vector<Ref> shown, unknown;
  for (size_t i = 0; i < collections.size(); ++i) {
    const auto& items = collections[i].second;
    // No answer, or none showing (which a bridge that reads the rule's states in its toolkit's own
    // numbering would say too): each item is asked for its states.
    if (!matched[i] || matched[i]->empty()) {
      unknown.insert(unknown.end(), items.begin(), items.end());
      continue;
    }
    for (const Ref& item : items) {
      if (item.bus == collections[i].first.bus && !matched[i]->count(item.path))
        nodes_[item].unshown = true;
      else
        shown.push_back(item);
    }
  }
  std::vector<std::optional<States>> states(unknown.size());
  calls.clear();
  calls.reserve(unknown.size());
  for (size_t i = 0; i < unknown.size(); ++i)
    calls.push_back(
        {unknown[i], ACCESSIBLE, "GetState", nullptr, "(au)", [into = &states[i]](GVariant* reply, AxError) {
           if (!reply) return;
           GVariantIter* words = nullptr;
           g_variant_get(reply, "(au)", &words);
           *into = statesOf(VariantIterPtr(words).get());
         }});
  run(calls);
  for (size_t i = 0; i < unknown.size(); ++i) {
    // An item whose states could not be read is fetched whole, which says what went wrong.
    if (states[i] && !has(shownStates(unknown[i].bus, *states[i]), ATSPI_STATE_SHOWING))
      nodes_[unknown[i]].unshown = true;
    else
      shown.push_back(unknown[i]);
  }
  return shown;
}

void AtspiTree::fetchBelow(const Ref& root, const std::function<Need(const Basics&)>& wanted,
                           const std::function<bool(const Basics&)>& descend, size_t limit) {
  const Node& top = node(root, BASICS | CHILDREN);
  // Below a window, nearly every object of the application is wanted: its cache pays at once.
  if (top.basics.ok() && isWindowRole(top.basics.value.role)) snapshot(root.bus);
  std::vector<Ref> level{root};
  size_t seen = 1;
  while (!level.empty() && seen < limit) {
    std::vector<Ref> next;
    std::vector<std::pair<Ref, std::vector<Ref>>> collections;
    for (const Ref& parent : level) {
      const Node& above = nodes_[parent];
      if (!above.children.ok()) continue;
      // A short collection (a row's cells, a closed select's few options) mostly shows whole.
      const bool collection =
          above.basics.ok() && isCollectionRole(above.basics.value.role) && above.children.value.size() > MOSTLY_SHOWN;
      if (collection) collections.push_back({parent, {}});
      for (const Ref& child : above.children.value) {
        if (seen >= limit) break;
        (collection && !nodes_[child].basics.asked ? collections.back().second : next).push_back(child);
        ++seen;
      }
    }
    std::erase_if(collections, [](const auto& collection) { return collection.second.empty(); });
    if (!collections.empty()) {
      std::vector<Ref> shown = shownItems(collections);
      next.insert(next.end(), shown.begin(), shown.end());
    }
    if (next.empty()) break;
    fetchBasics(next);
    std::vector<Call> calls;
    std::vector<Ref> deeper;
    for (const Ref& child : next) {
      Node& below = nodes_[child];
      if (!below.basics.ok()) continue;
      Need need = wanted(below.basics.value);
      if (descend(below.basics.value)) {
        need |= CHILDREN;
        deeper.push_back(child);
      }
      add(calls, child, below, need);
    }
    run(calls);
    for (const Ref& child : deeper)
      if (Node& below = nodes_[child]; !below.children.asked) fetchShown(child, below);
    level = std::move(deeper);
  }
}

}  // namespace qc
