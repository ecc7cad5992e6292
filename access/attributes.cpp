#include "access/attributes.h"

#include <cmath>
#include <cstdio>

#include "platform/platform.h"

namespace qc {

namespace {
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The width of a wide space (Unicode general category Z, or NEL) starting at `at`, else 0.
size_t wideAt(std::string_view text, size_t at) {
  static constexpr std::string_view WIDE[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                              "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                              "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  if (static_cast<unsigned char>(text[at]) < 0xc2) return 0;
  for (auto wide : WIDE)
    if (text.substr(at, wide.size()) == wide) return wide.size();
  return 0;
}

// The width of a wide space ending just before `end`, else 0.
size_t wideBefore(std::string_view text, size_t end) {
  for (size_t width : {2, 3})
    if (end >= width && wideAt(text.substr(0, end), end - width) == width) return width;
  return 0;
}

// White space and line breaks, ASCII and Unicode, removed from both ends, in place.
std::string trimmed(std::string text) {
  size_t start = 0, end = text.size();
  while (start < end) {
    if (blank(text[start])) {
      ++start;
    } else if (size_t wide = wideAt(std::string_view(text).substr(0, end), start)) {
      start += wide;
    } else {
      break;
    }
  }
  while (end > start) {
    if (blank(text[end - 1])) {
      --end;
    } else if (size_t wide = wideBefore(std::string_view(text).substr(start), end - start)) {
      end -= wide;
    } else {
      break;
    }
  }
  text.erase(end);
  text.erase(0, start);
  return text;
}
}  // namespace

std::string numberText(const Number& number) {
  if (number.boolean) return number.value != 0 ? "1" : "0";
  double value = number.value;
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer[0] == '-' && value == 0 ? "0" : buffer;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  // The shortest form that reads back as the same number.
  for (int digits = 1; digits <= 17; ++digits) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, value);
    if (std::strtod(shorter, nullptr) == value) return shorter;
  }
  return buffer;
}

std::optional<AxValue> attribute(const Element& element, std::string_view name) {
  AxRead read = accessibility().attribute(element, name);
  if (!read.ok()) return std::nullopt;
  return std::move(read.value);
}

std::optional<std::string> textOf(const AxValue& value) {
  if (auto* string = std::get_if<std::string>(&value)) return trimmed(*string);
  if (auto* number = std::get_if<Number>(&value)) return numberText(*number);
  return std::nullopt;
}

bool vanished(AxError error) {
  return error != AxError::Success && error != AxError::AttributeUnsupported && error != AxError::NoValue;
}

// The readers below look at the port's answer in place rather than through `attribute`, which
// would move every value once more; they run for every attribute of every element read.

std::optional<std::string> text(const Element& element, std::string_view name) {
  AxRead read = accessibility().attribute(element, name);
  if (!read.ok()) return std::nullopt;
  if (auto* string = std::get_if<std::string>(&read.value)) return trimmed(std::move(*string));
  return textOf(read.value);
}

std::optional<bool> flag(const Element& element, std::string_view name) {
  AxRead read = accessibility().attribute(element, name);
  if (!read.ok()) return std::nullopt;
  if (auto* number = std::get_if<Number>(&read.value)) return number->value != 0;
  return std::nullopt;
}

std::vector<Element> children(const Element& element) {
  AxRead read = accessibility().attribute(element, "AXChildren");
  if (!read.ok()) return {};
  if (auto* list = std::get_if<std::vector<Element>>(&read.value)) return std::move(*list);
  return {};
}

std::optional<Rect> frame(const Element& element) {
  AxRead position = accessibility().attribute(element, "AXPosition");
  AxRead size = accessibility().attribute(element, "AXSize");
  if (!position.ok() || !size.ok()) return std::nullopt;
  auto* p = std::get_if<Point>(&position.value);
  auto* s = std::get_if<Size>(&size.value);
  if (!p || !s) return std::nullopt;
  return Rect{p->x, p->y, s->width, s->height};
}

std::vector<std::string> actions(const Element& element) {
  std::vector<std::string> names;
  if (accessibility().actionNames(element, names) != AxError::Success) return {};
  return names;
}

}  // namespace qc
