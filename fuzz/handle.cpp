// Arbitrary request lines through `handle` on a simulated desktop with one application and window.
// Every reply must be one line of JSON that carries the request's id and exactly one of "result"
// and "error".

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/support/sim_desktop.h"
#include "protocol/handle.h"
#include "base/json.h"
#include "base/json_value.h"

namespace qc {

namespace {
const char* const DESKTOP = R"({"user": "fuzz", "host": "fuzz", "running": [
  {"id": "com.example.a", "name": "Alpha", "pid": 501, "main": 0,
   "windows": [{"id": "w", "AXRole": "AXWindow", "AXTitle": "Main", "AXPosition": [100, 50], "AXSize": [400, 300],
                "children": [{"id": "b", "AXRole": "AXButton", "AXTitle": "OK", "AXPosition": [110, 60],
                              "AXSize": [80, 20], "actions": ["AXPress"]}]}]}]})";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  useSimDesktop(DESKTOP);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto reply = handle(line, nullptr);
  if (!reply) return 0;
  if (reply->find('\n') != std::string::npos) std::abort();
  auto parsed = parseLine(*reply);
  if (!parsed || !parsed->is_object() || !parsed->contains("id")) std::abort();
  if (parsed->contains("result") == parsed->contains("error")) std::abort();
  return 0;
}

}  // namespace qc
