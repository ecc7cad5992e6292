// Arbitrary bytes as the settings file: the readers answer defaults for what they cannot use, and
// a change keeps a file that reads back with the change in it.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/support/scratch_route.h"

namespace qc {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Route& r = scratchRoute();
  put(r.settingsFile(), std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* key : {"apps", "folders", "coding"}) r.chosen(key);
  bool camera = r.on("camera");
  r.on("microphone");
  r.wanted();
  // A change restarts the runtime's calls, which is slow; half the inputs try one.
  if (size % 2 == 0) return 0;
  r.flip("camera");
  r.settle();
  if (r.on("camera") == camera) std::abort();
  return 0;
}

}  // namespace qc
