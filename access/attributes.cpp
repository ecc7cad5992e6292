#include "access/attributes.h"

#include <cmath>
#include <cstdio>

#include "platform/platform.h"

namespace {
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  // Also the Unicode line and paragraph separators and the no-break space at either end.
  auto endsWith = [&](std::string_view tail) {
    return end - start >= tail.size() && text.compare(end - tail.size(), tail.size(), tail) == 0;
  };
  auto startsWith = [&](std::string_view head) {
    return end - start >= head.size() && text.compare(start, head.size(), head) == 0;
  };
  static constexpr std::string_view WIDE[] = {"\u00a0", "\u2028", "\u2029", "\u0085"};
  for (bool changed = true; changed;) {
    changed = false;
    for (auto wide : WIDE) {
      if (startsWith(wide)) start += wide.size(), changed = true;
      if (endsWith(wide)) end -= wide.size(), changed = true;
    }
    while (start < end && blank(text[start])) ++start, changed = true;
    while (end > start && blank(text[end - 1])) --end, changed = true;
  }
  return text.substr(start, end - start);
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

std::optional<std::string> text(const Element& element, std::string_view name) {
  auto value = attribute(element, name);
  if (!value) return std::nullopt;
  return textOf(*value);
}

std::optional<bool> flag(const Element& element, std::string_view name) {
  auto value = attribute(element, name);
  if (!value) return std::nullopt;
  if (auto* number = std::get_if<Number>(&*value)) return number->value != 0;
  return std::nullopt;
}

std::vector<Element> children(const Element& element) {
  auto value = attribute(element, "AXChildren");
  if (!value) return {};
  if (auto* list = std::get_if<std::vector<Element>>(&*value)) return std::move(*list);
  return {};
}

std::optional<Rect> frame(const Element& element) {
  auto position = attribute(element, "AXPosition");
  auto size = attribute(element, "AXSize");
  if (!position || !size) return std::nullopt;
  auto* p = std::get_if<Point>(&*position);
  auto* s = std::get_if<Size>(&*size);
  if (!p || !s) return std::nullopt;
  return Rect{p->x, p->y, s->width, s->height};
}

std::vector<std::string> actions(const Element& element) {
  std::vector<std::string> names;
  if (accessibility().actionNames(element, names) != AxError::Success) return {};
  return names;
}
