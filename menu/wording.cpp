#include "menu/wording.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace qc {

namespace {
struct Unit {
  const char* name;
  int decimals;
};
constexpr Unit UNITS[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
constexpr double STEP = 1000;

double rounded(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// `value` rounded to `decimals` places, trailing zeros and a bare point dropped.
std::string number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, rounded(value, decimals));
  std::string shown = text;
  if (shown.find('.') != std::string::npos) {
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
  }
  return shown;
}

}  // namespace

std::string size(int64_t bytes) {
  if (bytes == 0) return "Zero KB";
  std::string sign = bytes < 0 ? "-" : "";
  // As unsigned, so that the most negative count has a magnitude too.
  uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  if (magnitude == 1) return sign + "1 byte";
  if (magnitude < STEP) return sign + std::to_string(magnitude) + " bytes";
  double value = static_cast<double>(magnitude) / STEP;
  size_t unit = 0;
  // A value that rounds up to a whole next unit is shown in that unit: 999 999 bytes are "1 MB".
  while (unit + 1 < std::size(UNITS) && rounded(value, UNITS[unit].decimals) >= STEP) {
    value /= STEP;
    ++unit;
  }
  return sign + number(value, UNITS[unit].decimals) + " " + UNITS[unit].name;
}

std::string ago(double date, double now) {
  double elapsed = now - date;
  // Whole seconds, the fraction dropped toward zero; dates ahead count as just now, and ages beyond
  // any integer are held at the largest one.
  if (!(elapsed >= 60)) return "just now";
  int64_t seconds = elapsed >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(elapsed);
  if (seconds < 3600) return std::to_string(seconds / 60) + " min ago";
  return std::to_string(seconds / 3600) + " h ago";
}

std::string titled(const std::string& phrase) {
  std::string out = phrase;
  for (size_t at = 0; at < out.size(); ++at)
    if ((at == 0 || out[at - 1] == ' ') && out[at] >= 'a' && out[at] <= 'z')
      out[at] = static_cast<char>(out[at] - 'a' + 'A');
  return out;
}

}  // namespace qc
