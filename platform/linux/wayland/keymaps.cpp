/*
 * Writes XKB keymap text that gives chosen keysyms keys of their own, and searches an existing
 * keymap for the key that types a keysym. keymapOf() places the i-th keysym on keyOfPlaced(i), so
 * a caller can work out the key from the index alone. Key numbers going in and out are evdev ones;
 * XKB keycodes are 8 higher, which is added on writing and taken off on finding.
 */
#include "platform/linux/wayland/keymaps.h"

#include <xkbcommon/xkbcommon.h>

#include "base/failure.h"

namespace qc {

namespace {
// The modifier keys, in order; placed keysyms take the other evdev numbers from 1 on, within the
// range XKB's 8-bit keycodes reach (so Xwayland's clients read the map too).
constexpr uint32_t MODIFIER_KEYS[] = {EVDEV_CONTROL, EVDEV_SHIFT, EVDEV_ALT, EVDEV_SUPER};

// A keysym without a name still yields a symbol, so its key stays in the map and later indexes
// keep their keys.
std::string nameOf(uint32_t keysym) {
  char name[64];
  if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) return "NoSymbol";
  return name;
}
}  // namespace

// The bits must agree with the modifier_map lines keymapOf() writes: Alt is Mod1, bit 3, and Super
// is Mod4, bit 6. Other keys give 0.
uint32_t modifierMask(uint32_t evdevKey) {
  // XKB's real modifiers keep their order in every map: Shift, Lock, Control, Mod1 … Mod5.
  switch (evdevKey) {
    case EVDEV_SHIFT:
      return 1u << 0;
    case EVDEV_CONTROL:
      return 1u << 2;
    case EVDEV_ALT:
      return 1u << 3;
    case EVDEV_SUPER:
      return 1u << 6;
    default:
      return 0;
  }
}

// Steps over each modifier key in turn, which works only while MODIFIER_KEYS is in ascending
// order. With Control at 29, index 27 gives 28 and index 28 gives 30.
uint32_t keyOfPlaced(size_t index) {
  uint32_t key = static_cast<uint32_t>(index) + 1;
  for (uint32_t modifier : MODIFIER_KEYS)
    if (key >= modifier) ++key;
  return key;
}

std::string keymapOf(const std::vector<uint32_t>& keysyms) {
  // Checked before any text is written, as the map declares no keycode above 255.
  if (keysyms.size() > PLACEABLE) fail("too many characters for one keyboard map");
  struct Fixed {
    uint32_t key;
    const char* keysym;
    const char* modifier;
  };
  static constexpr Fixed MODIFIERS[] = {{EVDEV_SHIFT, "Shift_L", "Shift"},
                                        {EVDEV_CONTROL, "Control_L", "Control"},
                                        {EVDEV_ALT, "Alt_L", "Mod1"},
                                        {EVDEV_SUPER, "Super_L", "Mod4"}};
  std::string codes, symbols;
  // Adds one key to both sections under the same name: evdev 30 is <K30> with keycode 38.
  auto key = [&](uint32_t evdev, const std::string& sym) {
    std::string name = "<K" + std::to_string(evdev) + ">";
    codes += "  " + name + " = " + std::to_string(evdev + 8) + ";\n";
    symbols += "  key " + name + " { [ " + sym + " ] };\n";
  };
  for (const Fixed& m : MODIFIERS) {
    key(m.key, m.keysym);
    symbols += std::string("  modifier_map ") + m.modifier + " { <K" + std::to_string(m.key) + "> };\n";
  }
  for (size_t i = 0; i < keysyms.size(); ++i) key(keyOfPlaced(i), nameOf(keysyms[i]));
  return "xkb_keymap {\n"
         "xkb_keycodes \"quorvane\" {\n  minimum = 8;\n  maximum = 255;\n" +
         codes +
         "};\n"
         "xkb_types \"quorvane\" { include \"complete\" };\n"
         "xkb_compatibility \"quorvane\" { include \"complete\" };\n"
         "xkb_symbols \"quorvane\" {\n" +
         symbols + "};\n};\n";
}

struct KeyFinder::Maps {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  ~Maps() {
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
  }
};

// maps_ exists before anything can fail, so a throw here still releases the context.
KeyFinder::KeyFinder(const std::string& keymap, const std::string& failure) : maps_(std::make_unique<Maps>()) {
  maps_->context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (maps_->context)
    maps_->keymap = xkb_keymap_new_from_buffer(maps_->context, keymap.data(), keymap.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                               XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!maps_->keymap) fail(failure + "the session's keyboard map could not be read");
}

// Defined here because Maps is a complete type only in this file.
KeyFinder::~KeyFinder() = default;

std::optional<KeyStroke> KeyFinder::find(uint32_t keysym) const {
  xkb_keymap* map = maps_->keymap;
  // Level 0 plain, level 1 with Shift, level 2 with the third level's modifier: first match wins,
  // so a character on a plain key never needs a modifier.
  for (xkb_level_index_t level = 0; level < 3; ++level) {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(map); code <= xkb_keymap_max_keycode(map); ++code) {
      // Lower codes have no evdev number; subtracting 8 would wrap around.
      if (code < 8) continue;
      if (xkb_keymap_num_levels_for_key(map, code, 0) <= level) continue;
      const xkb_keysym_t* syms = nullptr;
      int count = xkb_keymap_key_get_syms_by_level(map, code, 0, level, &syms);
      // Only the first layout is searched, and a level that yields several keysyms at once is
      // passed over.
      if (count == 1 && syms[0] == keysym) return KeyStroke{code - 8, level == 1, level == 2};
    }
  }
  return std::nullopt;
}

// Gives 0 when the map has no such key.
uint32_t KeyFinder::altGrKey() const {
  std::optional<KeyStroke> key = find(0xfe03);  // ISO_Level3_Shift
  return key ? key->key : 0;
}

}  // namespace qc
