// Positions from arbitrary JSON against a window frame taken from the input's first 32 bytes: a
// position is accepted only inside the window, and then lands at the frame's origin plus it.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "input/position.h"
#include "request/parse.h"
#include "base/failure.h"
#include "process/globals.h"
#include "base/json_value.h"

namespace qc {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 * sizeof(double)) return 0;
  Target in;
  in.id = "com.example.a";
  std::memcpy(&in.frame, data, 4 * sizeof(double));
  std::string_view text(reinterpret_cast<const char*>(data) + 4 * sizeof(double), size - 4 * sizeof(double));
  auto value = parseLine(text);
  if (!value) return 0;
  try {
    Json params = Json::object();
    params["to"] = *value;
    // On `work`, as commands run: it remembers the position, which belongs there.
    Point at = work.sync([&] { return point(moveRequest(params).to, in); });
    double x = (*value)["x"].get<double>(), y = (*value)["y"].get<double>();
    if (!(x >= 0 && x < in.frame.width && y >= 0 && y < in.frame.height)) std::abort();
    // The origin comes as the backend gave it, which may be no number at all.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (!same(at.x, in.frame.x + x) || !same(at.y, in.frame.y + y)) std::abort();
  } catch (const Failure&) {
  }
  return 0;
}

}  // namespace qc
