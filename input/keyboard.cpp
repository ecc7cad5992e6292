#include "input/keyboard.h"

#include <string>
#include <vector>

#include "access/target.h"
#include "base/unicode.h"
#include "input/keys.h"
#include "input/modifiers.h"
#include "platform/platform.h"
#include "base/failure.h"
#include "base/json_value.h"

namespace qc {

namespace {
// The most UTF-16 units one key event carries.
constexpr size_t PIECE = 16;

bool highSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xD800; }

// The cleaned words of a combination such as "cmd+shift+z": the key last, its modifiers before it.
std::vector<std::string> words(const std::string& combo) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= combo.size()) {
    size_t plus = combo.find('+', start);
    if (plus == std::string::npos) plus = combo.size();
    if (plus > start) pieces.push_back(lowered(trimmedBlank(std::string_view(combo).substr(start, plus - start))));
    start = plus + 1;
  }
  // "+" alone, or "cmd++", names the plus key itself.
  std::string_view trimmed = trimmedBlank(combo);
  if (!trimmed.empty() && trimmed.back() == '+')
    pieces.push_back("+");
  else if (pieces.empty())
    fail("`combo` is the key to press");
  return pieces;
}

// Newlines of every convention become line feeds.
std::string lineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}
}  // namespace

void stroke(uint16_t code, EventFlags held, int32_t to) {
  events().key(to, code, true, held, u"");
  events().key(to, code, false, held, u"");
}

void enter(std::string_view text, int32_t to) {
  std::u16string units = utf16(text);
  size_t start = 0;
  while (start < units.size()) {
    size_t length = std::min(PIECE, units.size() - start);
    // A character outside the basic plane never straddles two pieces.
    if (start + length < units.size() && highSurrogate(units[start + length - 1])) --length;
    std::u16string piece = units.substr(start, length);
    events().key(to, TYPING_KEY, true, 0, piece);
    events().key(to, TYPING_KEY, false, 0, piece);
    start += length;
  }
}

Json key(const KeyRequest& request) {
  Target in = target(request.app);
  const std::string* combo = &*request.combo;
  std::vector<std::string> pieces = words(*combo);
  std::string pressed = pieces.back();
  pieces.pop_back();
  EventFlags held = flags(pieces);

  if (auto code = KEYS.find(pressed); code != KEYS.end()) {
    stroke(code->second, held, in.pid);
    return nullptr;
  }
  // Any other single character is typed as text, which can carry shift but no other modifier.
  if (characters(pressed) == 1 && (held & ~FLAG_SHIFT) == 0) {
    enter(held & FLAG_SHIFT ? uppered(pressed) : pressed, in.pid);
    return nullptr;
  }
  fail("\"" + pressed + "\" in \"" + *combo + "\" is not a key this helper knows");
}

Json type(const TypeRequest& request) {
  Target in = target(request.app);
  const std::string* text = &*request.text;
  std::string lines = lineFeeds(*text);
  size_t start = 0;
  for (bool first = true;; first = false) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    if (!first) stroke(RETURN_KEY, 0, in.pid);
    if (end > start) enter(std::string_view(lines).substr(start, end - start), in.pid);
    if (end == lines.size()) break;
    start = end + 1;
  }
  return nullptr;
}

}  // namespace qc
