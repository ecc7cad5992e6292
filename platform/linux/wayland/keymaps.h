#pragma once
// Keyboard maps for Wayland's keyboards, through xkbcommon.
//
// A virtual keyboard brings a map of its own: `KeymapOf` places any keysyms on keycodes of their
// own, with the four modifiers on keys that hold them, so any character types whatever the
// session's layout. A keyboard that sends only key numbers (KWin's fake input) is read the other
// way: `KeyFinder` finds the key and modifiers that give a keysym in the session's own map.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qc {

// Evdev key numbers (keycode − 8) of the modifier keys every map of KeymapOf holds.
inline constexpr uint32_t EVDEV_SHIFT = 42, EVDEV_CONTROL = 29, EVDEV_ALT = 56, EVDEV_SUPER = 125;

// The modifier a modifier key above sets in the maps of keymapOf, as a mask of XKB's modifiers
// (Shift, Control, Mod1, Mod4); 0 for any other key.
uint32_t modifierMask(uint32_t evdevKey);

// An XKB keymap text with the modifier keys at their usual evdev numbers and `keysyms[i]` on the
// evdev key number keyOfPlaced(i). At most PLACEABLE keysyms fit.
std::string keymapOf(const std::vector<uint32_t>& keysyms);
inline constexpr size_t PLACEABLE = 240;
uint32_t keyOfPlaced(size_t index);

struct KeyStroke {
  uint32_t key = 0;  // evdev key number
  bool shift = false;
  bool altGr = false;  // the third level's modifier (ISO_Level3_Shift)
};

class KeyFinder {
 public:
  // Reads an XKB keymap text; throws Failure(`failure` + why) when xkbcommon cannot read it.
  KeyFinder(const std::string& keymap, const std::string& failure);
  ~KeyFinder();
  KeyFinder(const KeyFinder&) = delete;
  KeyFinder& operator=(const KeyFinder&) = delete;
  // The key (in the first layout) that gives `keysym` on its first level, or with Shift, or with
  // the third level's modifier; nothing when no key gives it.
  std::optional<KeyStroke> find(uint32_t keysym) const;
  // The key holding ISO_Level3_Shift, 0 when none.
  uint32_t altGrKey() const;

 private:
  struct Maps;
  std::unique_ptr<Maps> maps_;
};

}  // namespace qc
