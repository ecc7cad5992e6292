#pragma once
// Pictures small enough for MCP hosts: some refuse a conversation once it holds pictures over
// 2000 pixels a side, some take at most 1 MiB per result, and models see little more than about
// 1568 pixels on the long side anyway.

#include <cstdint>
#include <optional>
#include <string>

namespace qc {

inline constexpr int32_t LONGEST_SIDE = 1568;
inline constexpr int64_t LARGEST_AREA = 1150000;  // pixels

struct Pixels {
  int32_t width = 0, height = 0;
  bool operator==(const Pixels&) const = default;
};

// The size a width × height picture is given: scaled down evenly until its long side is at most
// LONGEST_SIDE and its area at most LARGEST_AREA, never enlarged, at least one pixel a side.
Pixels fitted(Pixels size);

// A PNG picture in standard Base64 as it goes to the host, with its size before and after.
struct Fitted {
  std::string data;  // Base64 of the PNG file
  Pixels original, size;
};

// The picture scaled to its fitted size (the same text when it already fits); nothing when the
// text is not a PNG file in Base64 or it cannot be scaled.
std::optional<Fitted> fitPicture(const std::string& base64Png);

}  // namespace qc
