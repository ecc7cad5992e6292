#pragma once
// The simulated desktop as data, built from its JSON file.

#include <cstdint>
#include <deque>
#include <optional>
#include <typeinfo>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "base/json_value.h"

namespace qc {

struct SimElement {
  std::string key;  // identity across reloads: "<pid>#<id>", or the element's path in its app
  int32_t pid = 0;
  std::unordered_map<std::string, AxValue> attributes;
  std::vector<SimElement*> children;
  bool hasChildren = false;
  std::vector<std::string> actions;
  std::unordered_set<std::string> settable;
  std::unordered_map<std::string, int32_t> failures;  // action or attribute -> error code
  bool gone = false;
  std::optional<uint32_t> color;  // 0xRRGGBB
  bool onscreen = true;
  bool blank = false;
  std::optional<Rect> captureFrame;
};

struct SimApp {
  std::optional<std::string> id;
  std::optional<std::string> name;
  int32_t pid = 0;
  bool regular = true;
  bool terminated = false;
  std::optional<size_t> main;
  std::optional<size_t> focused;
  std::vector<SimElement*> windows;
  SimElement* menubar = nullptr;
};

struct SimFolderEntry {
  std::string entry;
  std::optional<std::string> id;
  std::string open = "ok";  // "ok", "fail:TEXT" or "hang"
  Json app;                 // the app object to run when opened, or null
};

struct SimWorld {
  Json file = Json::object();  // the whole file as read, for members a port reads itself
  std::optional<std::string> system, user, host;
  bool trusted = true;
  bool capture = true;
  double scale = 1;
  std::optional<std::string> events;
  std::optional<std::string> ui;
  std::vector<SimApp> running;
  std::vector<std::pair<std::string, std::vector<SimFolderEntry>>> folders;
  std::deque<SimElement> elements;  // stable addresses
  std::unordered_map<std::string, SimElement*> byKey;
  // Change events so far: one for every reload of the file and every change an action or a
  // setting made. Every app is told of each.
  uint64_t changes = 0;

  SimElement* find(const std::string& key) const;
  SimApp* app(int32_t pid);
  // Adds an app described by a JSON app object; answers it.
  SimApp& add(const Json& app);
};

// Builds the world from the file's JSON; members of the wrong type take their defaults.
SimWorld buildWorld(const Json& file);

// A simulated element is known by its identity key alone, so it is found again after a reload.
class SimHandle final : public ElementHandle {
 public:
  explicit SimHandle(std::string key) : key_(std::move(key)), hash_(std::hash<std::string>()(key_)) {}
  bool same(const ElementHandle& other) const override {
    // Compared on every lookup of the reference registry: the exact type test is cheaper than a cast.
    if (typeid(other) != typeid(SimHandle)) return false;
    const auto& that = static_cast<const SimHandle&>(other);
    return that.hash_ == hash_ && that.key_ == key_;
  }
  size_t hash() const override { return hash_; }
  const std::string& key() const { return key_; }

 private:
  std::string key_;
  size_t hash_;
};

Element simElement(const std::string& key);
// The identity key of a simulated element; nothing for an element of another backend.
const std::string* simKey(const Element& element);

// The identity key of an app's application element.
std::string applicationKey(int32_t pid);

}  // namespace qc
