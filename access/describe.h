#pragma once
// The entry of one element as agents see it: reference, role word, name, value, state words and
// box in window coordinates.

#include <optional>
#include <string>

#include "access/target.h"
#include "access/vocabulary.h"
#include "base/json.h"

namespace qc {

// The element's entry; gives it a reference or refreshes the one it has.
Json describe(const Element& element, const Target& target);

// The same for an element whose role and name were already worked out. `frameRead`, when given,
// receives the element's frame as it was read for the box.
Json describe(const Element& element, const Target& target, const Role& role, const std::string& name,
              std::optional<Rect>* frameRead = nullptr);

// A length in points as JSON: whole numbers as integers, so 12 reads "12" rather than "12.0".
Json points(double value);

}  // namespace qc
