#pragma once
// Reading attributes of an element. Nothing here fails: an error of any kind, a missing attribute
// or a value of another kind reads as nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"

namespace qc {

// The raw value; nothing on any error.
std::optional<AxValue> attribute(const Element& element, std::string_view name);
// A string trimmed of white space and line breaks at both ends, or a number as its decimal text.
std::optional<std::string> text(const Element& element, std::string_view name);
// The truth value of a number.
std::optional<bool> flag(const Element& element, std::string_view name);
// AXChildren in the application's order; empty when missing.
std::vector<Element> children(const Element& element);
// AXPosition and AXSize together, in screen points.
std::optional<Rect> frame(const Element& element);
// The action names; empty on error.
std::vector<std::string> actions(const Element& element);

// How a number reads as text: whole numbers without a fraction, booleans as 1 and 0.
std::string numberText(const Number& number);
// `text` of a value already read.
std::optional<std::string> textOf(const AxValue& value);
// Whether an error reading an attribute means the element is no longer there. An element that
// answers but simply lacks the attribute is still there.
bool vanished(AxError error);

}  // namespace qc
