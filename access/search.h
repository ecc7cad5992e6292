#pragma once
// Looking through a whole window, unbounded by the budget of a reading: what `find` and `wait`
// search. On `work`, like every use of the accessibility port.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "access/target.h"
#include "access/vocabulary.h"

namespace qc {

// The most elements one search examines (each counted once); past them a window is searched no further.
inline constexpr int64_t SEARCHED = 100000;

// One element as a search meets it.
struct Looked {
  Element element;
  Role role;
  std::string name;
  std::optional<Rect> box;  // screen points
  bool showing = false;     // its box meets the window's frame
};

// The elements one search has met. An application may list an element under two parents, or inside
// itself: each is looked at once.
using Met = std::unordered_set<Element, ElementHash>;

// Calls `visit` with every element of `root`'s tree (the root included) in tree order, leaving out
// window furniture and what is inside it and the elements in `met`, until `visit` answers false.
// Adds what it met to `met`, and answers how many that was (at most SEARCHED).
int64_t everyElement(const Target& target, const Element& root, const std::function<bool(const Looked&)>& visit,
                     Met& met);

// Whether the box has an area in common with `area`.
bool meets(const std::optional<Rect>& box, const Rect& area);

}  // namespace qc
