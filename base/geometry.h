#pragma once
// Plain positions, sizes and rectangles in screen points (origin top left), shared by the ports,
// the backends and the subsystems. Kept apart from the ports so that a change to a port does not
// rebuild everything that only measures.

namespace qc {

struct Point {
  double x = 0, y = 0;
};
struct Size {
  double width = 0, height = 0;
};
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

}  // namespace qc
