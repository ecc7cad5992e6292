#pragma once
// Element references ("e1", "e2", …) that agents hold instead of elements. Touched only on `work`.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "access/target.h"
#include "platform/accessibility.h"

namespace qc {

// What a reference stands for, as it was when last given out.
struct Known {
  Element element;
  std::string app;   // the bundle identifier of the request that gave it out
  std::string role;  // role word
  std::string name;
};

// The references given out so far. They belong to `work`: only its jobs read or change them.
struct References {
  std::unordered_map<std::string, Known> byRef;                 // what each reference stands for
  std::unordered_map<Element, std::string, ElementHash> refOf;  // each remembered element's reference
  int64_t given = 0;  // references ever given; the next is "e" followed by one more
};

// The references, when called on `work`; called on any other thread it stops the process, as an
// unguarded race would go unnoticed.
References& references();

// Past this many remembered elements everything is forgotten at once, which bounds the memory and
// the accessibility handles a long session holds.
inline constexpr size_t REMEMBERED = 50000;

// Forgets every reference given out so far; the numbering goes on where it was.
void forgetReferences();

// The element's reference, made when it has none, with the element's description as of now.
std::string ref(const Element& element, const std::string& app, const std::string& role, const std::string& name);

// The element a reference stands for, when it may be used for this target: given for the same
// application, still there, and still the same role word and name.
Element live(const std::string& reference, const Target& target);

// The element a reference stands for when it was given for this target's application and is still
// there, whatever its role and name are now; nothing when it is gone. Fails for a reference this
// window never gave.
std::optional<Element> held(const std::string& reference, const Target& target);

}  // namespace qc
