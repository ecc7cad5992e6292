#include "access/actions.h"

#include <algorithm>

#include "access/attributes.h"
#include "access/describe.h"
#include "access/references.h"
#include "access/target.h"
#include "access/vocabulary.h"
#include "platform/platform.h"
#include "base/failure.h"

namespace {
bool offers(const Element& element, std::string_view action) {
  auto names = actions(element);
  return std::find(names.begin(), names.end(), action) != names.end();
}

// Whether the attribute can be set; an error counts as no.
bool settable(const Element& element, std::string_view attribute) {
  bool can = false;
  return accessibility().isSettable(element, attribute, can) == AxError::Success && can;
}

const std::string& elementRef(const Json& params) {
  const std::string* reference = stringMember(params, "ref");
  if (!reference) fail("`ref` is the element");
  return *reference;
}
}  // namespace

Json locate(const Json& params) {
  Target found = target(params);
  const std::string& reference = elementRef(params);
  Element element = live(reference, found);
  if (offers(element, "AXScrollToVisible")) accessibility().perform(element, "AXScrollToVisible");
  Role kind = role(element);
  std::optional<Rect> box;
  Json entry = describe(element, found, kind, name(element, kind.said), &box);
  // Menus live outside the window: a box no click can land on.
  if (kind.said == "menuitem" || kind.said == "menubar") {
    entry["box"] = {{"x", -1}, {"y", -1}, {"width", 1}, {"height", 1}};
    return entry;
  }
  if (!box || !(box->width >= 1) || !(box->height >= 1))
    fail(reference + " takes up no room in the window; read it again");
  return entry;
}

Json activate(const Json& params) {
  Target found = target(params);
  const std::string& reference = elementRef(params);
  Element element = live(reference, found);
  if (flag(element, "AXEnabled") == false) fail(reference + " is disabled");
  if (offers(element, "AXPress")) {
    AxError pressed = accessibility().perform(element, "AXPress");
    // CannotComplete: the press was delivered but the application was slow to say so.
    if (pressed != AxError::Success && pressed != AxError::CannotComplete)
      fail(reference + " could not be pressed (" + std::to_string(static_cast<int32_t>(pressed)) + ")");
  } else if (settable(element, "AXFocused")) {
    if (accessibility().set(element, "AXFocused", Number{1, true}) != AxError::Success)
      fail(reference + " could not be given the focus");
  } else {
    fail(reference + " cannot be pressed without the pointer; click where it is");
  }
  return nullptr;
}

Json fill(const Json& params) {
  Target found = target(params);
  const std::string* reference = stringMember(params, "ref");
  const std::string* value = stringMember(params, "value");
  if (!reference || !value) fail("`ref` is the field and `value` what it should hold");
  Element element = live(*reference, found);
  std::string word = role(element).said;
  if (!TYPED.count(word)) fail(*reference + " is a " + word + ", which is not typed into; press it and choose");
  if (flag(element, "AXEnabled") == false) fail(*reference + " is disabled");
  if (!settable(element, "AXValue")) fail(*reference + " does not take a value directly; click it and type");
  if (accessibility().set(element, "AXValue", *value) != AxError::Success) fail(*reference + " refused the value");
  return nullptr;
}
