/*
 * Answers accessibility calls from a world held in memory. Each call on an element turns it into
 * its key and looks that key up inside desktop_->with, so the lookup and any change happen in one
 * step. Keys starting with "app:" stand for whole applications, whose attributes attribute() makes
 * up from the app's record; other keys name elements that carry their own attributes, actions and
 * prepared failures. Writes and toggles raise world.changes, which changeEvents hands out so that
 * a caller can tell whether anything moved between two looks.
 */
#include <string>

#include "platform/sim/sim_ports.h"

namespace qc {

namespace {
constexpr std::string_view APPLICATION_PREFIX = "app:";

// The application element's attributes, made from the app's record.
AxRead applicationAttribute(SimApp& app, std::string_view name) {
  // The main and focused windows are kept as positions in app.windows, so an unset or out-of-range
  // position reads as no value.
  auto windowAt = [&](std::optional<size_t> at) -> AxRead {
    if (!at || *at >= app.windows.size()) return {AxError::NoValue, {}};
    return {AxError::Success, simElement(app.windows[*at]->key)};
  };
  if (name == "AXRole") return {AxError::Success, std::string("AXApplication")};
  if (name == "AXTitle") {
    if (!app.name) return {AxError::NoValue, {}};
    return {AxError::Success, *app.name};
  }
  if (name == "AXMainWindow") return windowAt(app.main);
  if (name == "AXFocusedWindow") return windowAt(app.focused);
  // Both names give the same list; the menu bar is not among the children and is reached only by
  // its own attribute.
  if (name == "AXWindows" || name == "AXChildren") {
    std::vector<Element> list;
    for (SimElement* window : app.windows) list.push_back(simElement(window->key));
    return {AxError::Success, std::move(list)};
  }
  if (name == "AXMenuBar") {
    if (!app.menubar) return {AxError::NoValue, {}};
    return {AxError::Success, simElement(app.menubar->key)};
  }
  // Unsupported means the name is not known here at all, while NoValue above means the application
  // has the attribute but nothing in it.
  return {AxError::AttributeUnsupported, {}};
}

// "app:42" gives 42. A key without the prefix, or with a number that std::stoi rejects or cannot
// hold, gives nothing and is then looked up as an ordinary element.
std::optional<int32_t> applicationPid(const std::string& key) {
  if (key.compare(0, APPLICATION_PREFIX.size(), APPLICATION_PREFIX) != 0) return std::nullopt;
  try {
    return std::stoi(key.substr(APPLICATION_PREFIX.size()));
  } catch (...) {
    return std::nullopt;
  }
}

// Tells which elements change their value when pressed. A missing role, or one that is not a
// string, counts as no.
bool flips(const SimElement& element) {
  auto role = element.attributes.find("AXRole");
  if (role == element.attributes.end()) return false;
  auto* word = std::get_if<std::string>(&role->second);
  return word && (*word == "AXCheckBox" || *word == "AXRadioButton" || *word == "AXSwitch");
}
}  // namespace

AxRead SimAccessibility::attribute(const Element& element, std::string_view name) {
  const std::string* key = simKey(element);
  if (!key) return {AxError::IllegalArgument, {}};
  return desktop_->with([&](SimWorld& world) -> AxRead {
    // Application keys are settled here and never reach world.find. A terminated application reads
    // as an invalid element, just as a gone element does.
    if (auto pid = applicationPid(*key)) {
      SimApp* app = world.app(*pid);
      if (!app || app->terminated) return {AxError::InvalidElement, {}};
      return applicationAttribute(*app, name);
    }
    SimElement* found = world.find(*key);
    if (!found || found->gone) return {AxError::InvalidElement, {}};
    if (name == "AXChildren") {
      // Children live outside the attribute map. hasChildren tells an element without the
      // attribute (NoValue) from one whose list is merely empty (Success).
      if (!found->hasChildren) return {AxError::NoValue, {}};
      std::vector<Element> list;
      list.reserve(found->children.size());
      for (SimElement* child : found->children) list.push_back(simElement(child->key));
      return {AxError::Success, std::move(list)};
    }
    auto value = found->attributes.find(std::string(name));
    if (value == found->attributes.end()) return {AxError::AttributeUnsupported, {}};
    return {AxError::Success, value->second};
  });
}

AxError SimAccessibility::actionNames(const Element& element, std::vector<std::string>& names) {
  const std::string* key = simKey(element);
  if (!key) return AxError::IllegalArgument;
  return desktop_->with([&](SimWorld& world) {
    SimElement* found = world.find(*key);
    if (!found || found->gone) return AxError::InvalidElement;
    // Written only on success; after an error the caller's list is as it was.
    names = found->actions;
    return AxError::Success;
  });
}

AxError SimAccessibility::perform(const Element& element, std::string_view action) {
  const std::string* key = simKey(element);
  if (!key) return AxError::IllegalArgument;
  return desktop_->with([&](SimWorld& world) {
    SimElement* found = world.find(*key);
    if (!found || found->gone) return AxError::InvalidElement;
    // A prepared failure comes before the check of offered actions, so it is reported even for an
    // action the element does not list. Its stored number is returned as the error unchanged.
    if (auto failure = found->failures.find(std::string(action)); failure != found->failures.end())
      return static_cast<AxError>(failure->second);
    bool offered = false;
    for (const auto& name : found->actions) offered = offered || name == action;
    if (!offered) return AxError::ActionUnsupported;
    if (action == "AXPress" && flips(*found)) {
      // Indexing creates the value if it is missing. A missing value or one that is not a number
      // counts as off, so the first press gives 1 and the next 0. Other offered actions succeed
      // without changing the world or its count.
      auto& value = found->attributes["AXValue"];
      auto* number = std::get_if<Number>(&value);
      bool on = number && number->value != 0;
      value = Number{on ? 0.0 : 1.0, false};
      ++world.changes;
    }
    return AxError::Success;
  });
}

AxError SimAccessibility::isSettable(const Element& element, std::string_view name, bool& settable) {
  const std::string* key = simKey(element);
  if (!key) return AxError::IllegalArgument;
  return desktop_->with([&](SimWorld& world) {
    SimElement* found = world.find(*key);
    if (!found || found->gone) return AxError::InvalidElement;
    settable = found->settable.count(std::string(name)) > 0;
    return AxError::Success;
  });
}

AxError SimAccessibility::set(const Element& element, std::string_view name, const AxValue& value) {
  const std::string* key = simKey(element);
  if (!key) return AxError::IllegalArgument;
  return desktop_->with([&](SimWorld& world) {
    SimElement* found = world.find(*key);
    if (!found || found->gone) return AxError::InvalidElement;
    std::string attribute(name);
    // Attributes share the failures map with actions, and here too a failure wins over the
    // settable check.
    if (auto failure = found->failures.find(attribute); failure != found->failures.end())
      return static_cast<AxError>(failure->second);
    if (!found->settable.count(attribute)) return AxError::AttributeUnsupported;
    // The value is stored as given, whatever its type, and the count rises even when it equals the
    // old one.
    found->attributes[attribute] = value;
    ++world.changes;
    return AxError::Success;
  });
}

// The count is for the whole world, not for the element passed in: a change anywhere makes it
// differ.
std::optional<uint64_t> SimAccessibility::changeEvents(const Element&) {
  return desktop_->with([](SimWorld& world) { return world.changes; });
}

Element SimAccessibility::application(int32_t pid) { return simElement(applicationKey(pid)); }

bool SimAccessibility::trusted() {
  return desktop_->with([](SimWorld& world) { return world.trusted; });
}

}  // namespace qc
