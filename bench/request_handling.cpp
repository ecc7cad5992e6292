// Request handling through `handle` against parsing and re-encoding the same line with the same
// JSON library alone.

#include <cstdlib>
#include <string>

#include "bench/support/desktop_file.h"
#include "bench/support/measure.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "protocol/handle.h"
#include "base/json.h"
#include "base/json_value.h"

using namespace qc;

// Serves two fixed request lines from a simulated desktop, timing `handle` on each with no second
// argument and then the bare JSON work on the same text. A falsy reply ends the run, so an unknown
// method must still be answered for the benchmark to finish.
int main() {
  const DesktopFile desktop(
      R"({"user":"bench","host":"bench","running":[{"id":"com.example.app","name":"App","pid":501}]})");
  usePlatform(makeSimPlatform(desktop.path));

  const std::string helloLine = R"({"id":1,"method":"hello","params":{}})";
  const std::string unknownLine = R"({"id":"req-42","method":"nothing","params":{"app":"com.example.app"}})";
  // Lines given here must parse, because the result is dereferenced directly.
  auto floorOf = [](const std::string& line) {
    return secondsPerCall([&] {
      auto parsed = parseLine(line);
      auto text = encode(*parsed);
      if (!text) std::abort();
    });
  };
  double hello = secondsPerCall([&] {
    if (!handle(helloLine, nullptr)) std::abort();
  });
  double unknown = secondsPerCall([&] {
    if (!handle(unknownLine, nullptr)) std::abort();
  });
  report("handle: hello", hello, "parse + encode of the line", floorOf(helloLine));
  report("handle: unknown method naming an app", unknown, "parse + encode of the line", floorOf(unknownLine));
  // The figures are mean seconds per call, so the reciprocal is a rate: 0.00002 s gives 50000
  // requests per second.
  std::printf("requests per second: hello %.0f, unknown method %.0f\n", 1 / hello, 1 / unknown);
}
