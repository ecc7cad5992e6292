#pragma once
// The small fixed vocabulary every answer uses: role words, names and state words, and the tables
// that decide how an element is reported. Nothing here fails; what cannot be read reads as nothing.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/accessibility.h"

namespace qc {

// Looks strings up by string_view without making a std::string first.
struct WordHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
using WordTable = std::unordered_map<std::string, std::string, WordHash, std::equal_to<>>;
using WordSet = std::unordered_set<std::string, WordHash, std::equal_to<>>;

extern const WordTable ROLES;           // system role -> role word
extern const WordSet LAYOUT;            // system roles of pure layout, flattened when nameless
extern const WordSet FURNITURE;         // system roles of window furniture, never reported nor entered
extern const WordSet WORKED;            // role words of elements that can be acted on
extern const WordSet TYPED;             // role words of elements that take typed text
extern const WordTable WINDOW_BUTTONS;  // subrole -> name of a title-bar button

// Role words treated like WORKED for "disabled" and "expanded"/"collapsed".
bool isRowWord(std::string_view word);
// Role words whose AXValue is a check state rather than a value.
bool isToggleWord(std::string_view word);

// Names, descriptions and values longer than this many characters are cut: an application may put
// any amount of text in them.
inline constexpr size_t TEXT_CHARACTERS = 2000;

struct Role {
  std::string system;  // AXRole, or "AXUnknown"; what LAYOUT and FURNITURE are tested with
  std::string said;    // the role word
};

Role role(const Element& element);
// The element's name given its role word, cut to TEXT_CHARACTERS, or the empty string.
std::string name(const Element& element, std::string_view word);
// The state words given the role word, in their fixed order.
std::vector<std::string> states(const Element& element, std::string_view word);

}  // namespace qc
