/*
 * Turns a JSON description of a desktop into a SimWorld and answers lookups in it. buildWorld
 * reads the top-level settings, then passes each app object to SimWorld::add, whose Builder makes
 * elements recursively from the windows and the menu bar. The world's deque owns the elements;
 * byKey, windows, children and menubar hold plain pointers into it. Handles carry only a key,
 * which find resolves through byKey. Members that are missing or of the wrong type give a default
 * or are skipped.
 */
#include "platform/sim/sim_world.h"
#include "base/json_value.h"

#include <cstdio>

namespace qc {

namespace {
// Any JSON number is accepted for a numeric T and converted, so a pid of 12.7 read as int64_t
// becomes 12.
template <class T>
std::optional<T> member(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    if (found->is_string()) return found->get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (found->is_boolean()) return found->get<bool>();
  } else {
    if (found->is_number()) return found->get<T>();
  }
  return std::nullopt;
}

// Stricter than member: 1.0 and -1 both give nothing. The index is not compared with the number of
// windows.
std::optional<size_t> index(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer() || found->get<int64_t>() < 0) return std::nullopt;
  return static_cast<size_t>(found->get<int64_t>());
}

std::optional<std::pair<double, double>> pair(const Json& value) {
  if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) return std::nullopt;
  return std::make_pair(value[0].get<double>(), value[1].get<double>());
}

// Accepts exactly "#" and six hex digits in either case; short forms and names give nothing.
std::optional<uint32_t> colour(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t rgb = 0;
  for (size_t i = 1; i < 7; ++i) {
    char c = text[i];
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return std::nullopt;
    // Each digit shifts the earlier ones up four bits: "#0a10ff" runs 0, 10, 161, 2576, 41231,
    // 659711, which is 0x0A10FF.
    rgb = rgb * 16 + static_cast<uint32_t>(digit);
  }
  return rgb;
}

std::vector<std::string> strings(const Json& object, const char* key) {
  std::vector<std::string> list;
  auto found = object.find(key);
  if (found != object.end() && found->is_array())
    for (const auto& item : *found)
      if (item.is_string()) list.push_back(item.get<std::string>());
  return list;
}

class Builder {
 public:
  explicit Builder(SimWorld& world) : world_(world) {}

  // Builds one element and everything below it, or answers null, adding nothing, when the JSON is
  // not an object. `path` is the key used when the object has no "id".
  SimElement* element(const Json& json, int32_t pid, const std::string& path) {
    if (!json.is_object()) return nullptr;
    // This reference must survive the recursive calls below, which append more elements; a deque
    // keeps it valid, a vector could move it.
    SimElement& made = world_.elements.emplace_back();
    made.pid = pid;
    // With pid 42, an "id" of "ok" gives "42#ok" wherever the element sits, and its first child
    // without an id becomes "42#ok/0". Without any ids the same child might be "42/w0/0", which
    // changes when siblings are reordered.
    if (auto id = member<std::string>(json, "id"))
      made.key = std::to_string(pid) + "#" + *id;
    else
      made.key = path;
    // With duplicate keys the element registered last wins in byKey, while the earlier one stays
    // in the tree. Registration comes before the descent, so a descendant can replace its
    // ancestor.
    world_.byKey[made.key] = &made;
    for (auto it = json.begin(); it != json.end(); ++it) {
      const std::string& name = it.key();
      const Json& value = it.value();
      if (name.rfind("AX", 0) == 0) {
        if (name == "AXTitleUIElement") {
          // The title element is registered under its own key and stored as a handle; it does not
          // join the children.
          if (SimElement* title = element(value, pid, made.key + "/t")) made.attributes[name] = handle(*title);
        } else if (name == "AXPosition") {
          // A value of another shape leaves the attribute unset, since this branch keeps it from
          // the general cases below.
          if (auto xy = pair(value)) made.attributes[name] = Point{xy->first, xy->second};
        } else if (name == "AXSize") {
          if (auto wh = pair(value)) made.attributes[name] = Size{wh->first, wh->second};
        } else if (value.is_string()) {
          made.attributes[name] = value.get<std::string>();
        } else if (value.is_boolean()) {
          // The flag keeps a boolean true apart from the number 1.
          made.attributes[name] = Number{value.get<bool>() ? 1.0 : 0.0, true};
        } else if (value.is_number()) {
          made.attributes[name] = Number{value.get<double>(), false};
        }
      }
    }
    made.actions = strings(json, "actions");
    for (auto& name : strings(json, "settable")) made.settable.insert(name);
    if (auto fails = json.find("fail"); fails != json.end() && fails->is_object())
      for (auto it = fails->begin(); it != fails->end(); ++it)
        if (it.value().is_number_integer()) made.failures[it.key()] = static_cast<int32_t>(it.value().get<int64_t>());
    made.gone = member<bool>(json, "gone").value_or(false);
    if (auto c = json.find("color"); c != json.end()) made.color = colour(*c);
    made.onscreen = member<bool>(json, "onscreen").value_or(true);
    made.blank = member<bool>(json, "blank").value_or(false);
    if (auto f = json.find("capture-frame"); f != json.end() && f->is_array() && f->size() == 4) {
      bool numbers = true;
      for (const auto& n : *f) numbers = numbers && n.is_number();
      // The frame is taken only when all four members are numbers; otherwise it stays empty.
      if (numbers)
        made.captureFrame =
            Rect{(*f)[0].get<double>(), (*f)[1].get<double>(), (*f)[2].get<double>(), (*f)[3].get<double>()};
    }
    if (auto kids = json.find("children"); kids != json.end() && kids->is_array()) {
      // Set for an empty array too, so an element with an empty list of children differs from one
      // without a list.
      made.hasChildren = true;
      size_t i = 0;
      for (const auto& kid : *kids) {
        if (SimElement* child = element(kid, pid, made.key + "/" + std::to_string(i))) made.children.push_back(child);
        // Counts skipped items as well, so keys follow JSON positions: in [{}, 5, {}] the children
        // end in "/0" and "/2".
        ++i;
      }
    }
    return &made;
  }

  static Element handle(const SimElement& element);

 private:
  SimWorld& world_;
};
}  // namespace

Element Builder::handle(const SimElement& element) { return simElement(element.key); }

Element simElement(const std::string& key) { return Element(std::make_shared<SimHandle>(key)); }

// The pointer leads into the handle itself, so it must not be used after the last Element sharing
// that handle is gone.
const std::string* simKey(const Element& element) {
  auto* handle = dynamic_cast<const SimHandle*>(element.handle());
  return handle ? &handle->key() : nullptr;
}

// Cannot clash with the keys built above, which start with the pid.
std::string applicationKey(int32_t pid) { return "app:" + std::to_string(pid); }

SimElement* SimWorld::find(const std::string& key) const {
  auto found = byKey.find(key);
  return found == byKey.end() ? nullptr : found->second;
}

// The first app with the pid wins. The pointer leads into the `running` vector, so a later add may
// invalidate it.
SimApp* SimWorld::app(int32_t pid) {
  for (auto& app : running)
    if (app.pid == pid) return &app;
  return nullptr;
}

// The returned reference holds only until the next add, which may move the apps. The element
// pointers inside the app are not affected by that.
SimApp& SimWorld::add(const Json& json) {
  SimApp& app = running.emplace_back();
  app.id = member<std::string>(json, "id");
  app.name = member<std::string>(json, "name");
  app.pid = static_cast<int32_t>(member<int64_t>(json, "pid").value_or(0));
  app.regular = member<bool>(json, "regular").value_or(true);
  app.terminated = member<bool>(json, "terminated").value_or(false);
  app.main = index(json, "main");
  app.focused = index(json, "focused");
  Builder builder(*this);
  std::string base = std::to_string(app.pid);
  if (auto windows = json.find("windows"); windows != json.end() && windows->is_array()) {
    size_t i = 0;
    for (const auto& window : *windows) {
      if (SimElement* made = builder.element(window, app.pid, base + "/w" + std::to_string(i)))
        app.windows.push_back(made);
      ++i;
    }
  }
  // A menu bar that is not an object leaves the pointer null.
  if (auto bar = json.find("menubar"); bar != json.end()) app.menubar = builder.element(*bar, app.pid, base + "/m");
  return app;
}

SimWorld buildWorld(const Json& file) {
  SimWorld world;
  if (!file.is_object()) return world;
  world.file = file;
  world.system = member<std::string>(file, "system");
  world.user = member<std::string>(file, "user");
  world.host = member<std::string>(file, "host");
  world.trusted = member<bool>(file, "trusted").value_or(true);
  world.capture = member<bool>(file, "capture").value_or(true);
  world.scale = member<double>(file, "scale").value_or(1);
  // Written as a negation so that NaN is caught along with zero and negative values.
  if (!(world.scale > 0)) world.scale = 1;
  world.events = member<std::string>(file, "events");
  world.ui = member<std::string>(file, "ui");
  if (auto apps = file.find("running"); apps != file.end() && apps->is_array())
    for (const auto& app : *apps)
      if (app.is_object()) world.add(app);
  if (auto folders = file.find("folders"); folders != file.end() && folders->is_object())
    for (auto it = folders->begin(); it != folders->end(); ++it) {
      std::vector<SimFolderEntry> entries;
      // A folder whose value is not an array is still listed, with no entries.
      if (it.value().is_array())
        for (const auto& item : it.value()) {
          if (!item.is_object()) continue;
          SimFolderEntry entry;
          entry.entry = member<std::string>(item, "entry").value_or("");
          entry.id = member<std::string>(item, "id");
          entry.open = member<std::string>(item, "open").value_or("ok");
          if (auto app = item.find("app"); app != item.end() && app->is_object()) entry.app = *app;
          entries.push_back(std::move(entry));
        }
      world.folders.emplace_back(it.key(), std::move(entries));
    }
  // Moving or eliding the result leaves the deque's elements in place, so the pointers to them
  // stay valid; a copied world would point into the original.
  return world;
}

}  // namespace qc
