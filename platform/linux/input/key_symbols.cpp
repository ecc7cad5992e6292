/*
 * Turns the two forms a key press takes, a key code or text, into X keysyms that a keyboard map
 * can be searched for. A code goes through a fixed table; text is split from UTF-16 into code
 * points, and each code point gets its keysym by rule. No state is kept, and what has no keysym
 * comes back as nothing, so the caller decides whether that is a failure.
 */
#include "platform/linux/input/key_symbols.h"

#include <X11/keysym.h>

namespace qc {

namespace {
// The codes have gaps (10 and 52 have no row), so rows are searched by code and not indexed by it.
struct KeyOfCode {
  uint16_t code;
  uint32_t keysym;
};

// Virtual key code (ANSI layout) to the keysym of the key in the same place.
constexpr KeyOfCode KEYS[] = {
    {0, XK_a},       {1, XK_s},          {2, XK_d},
    {3, XK_f},       {4, XK_h},          {5, XK_g},
    {6, XK_z},       {7, XK_x},          {8, XK_c},
    {9, XK_v},       {11, XK_b},         {12, XK_q},
    {13, XK_w},      {14, XK_e},         {15, XK_r},
    {16, XK_y},      {17, XK_t},         {18, XK_1},
    {19, XK_2},      {20, XK_3},         {21, XK_4},
    {22, XK_6},      {23, XK_5},         {24, XK_equal},
    {25, XK_9},      {26, XK_7},         {27, XK_minus},
    {28, XK_8},      {29, XK_0},         {30, XK_bracketright},
    {31, XK_o},      {32, XK_u},         {33, XK_bracketleft},
    {34, XK_i},      {35, XK_p},         {36, XK_Return},
    {37, XK_l},      {38, XK_j},         {39, XK_apostrophe},
    {40, XK_k},      {41, XK_semicolon}, {42, XK_backslash},
    {43, XK_comma},  {44, XK_slash},     {45, XK_n},
    {46, XK_m},      {47, XK_period},    {48, XK_Tab},
    {49, XK_space},  {50, XK_grave},     {51, XK_BackSpace},
    {53, XK_Escape}, {76, XK_KP_Enter},  {96, XK_F5},
    {97, XK_F6},     {98, XK_F7},        {99, XK_F3},
    {100, XK_F8},    {101, XK_F9},       {103, XK_F11},
    {109, XK_F10},   {111, XK_F12},      {115, XK_Home},
    {116, XK_Prior}, {117, XK_Delete},   {118, XK_F4},
    {119, XK_End},   {120, XK_F2},       {121, XK_Next},
    {122, XK_F1},    {123, XK_Left},     {124, XK_Right},
    {125, XK_Down},  {126, XK_Up},
};
}  // namespace

// Code 0 is a real key (a), which is why a miss is nothing and not a zero. Letters and digits give
// their unshifted keysym: 18 is XK_1, and Shift has to come from the caller.
std::optional<uint32_t> keysymOfKeyCode(uint16_t code) {
  for (const auto& key : KEYS)
    if (key.code == code) return key.keysym;
  return std::nullopt;
}

std::optional<uint32_t> keysymOfCharacter(char32_t character) {
  switch (character) {
    case U'\t':
      return XK_Tab;
    case U'\n':
    case U'\r':
      return XK_Return;
    case U'\b':
      return XK_BackSpace;
    default:
      break;
  }
  // The control characters that have keys returned above; what is left of them has none.
  if (character < 0x20 || character == 0x7f || (character >= 0x80 && character < 0xa0)) return std::nullopt;
  // Surrogate halves and values past the last code point are not characters; the sum below would
  // still make a keysym of them.
  if (character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff)) return std::nullopt;
  // Latin-1 characters are their own keysyms; every other character has the Unicode keysym.
  if (character <= 0xff) return static_cast<uint32_t>(character);
  // U+20AC becomes 0x010020ac.
  return 0x01000000u | static_cast<uint32_t>(character);
}

std::u32string codePoints(const std::u16string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if ((unit & 0xfc00) == 0xd800 && i + 1 < text.size() && (text[i + 1] & 0xfc00) == 0xdc00) {
      // For d83d de00: 0x3d shifted by ten bits is 0xf400, and with 0x200 and 0x10000 that makes
      // U+1F600.
      out += static_cast<char32_t>(0x10000 + ((unit - 0xd800) << 10) + (text[i + 1] - 0xdc00));
      ++i;
    } else if ((unit & 0xf800) != 0xd800) {
      // The mask matches both surrogate halves, so one without its partner is dropped here.
      out += unit;
    }
  }
  return out;
}

}  // namespace qc
