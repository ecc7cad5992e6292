#include "platform/platform.h"
#include "protocol/answer.h"
#include "base/failure.h"
#include "base/json_value.h"

namespace qc {

namespace {
// A permission whose port this desktop does not have yet is reported as not granted.
template <class Check>
bool granted(Check check) {
  try {
    return check();
  } catch (const Failure&) {
    return false;
  }
}
}  // namespace

Json hello() {
  Machine& host = machine();
  const Words& words = host.words();
  return {
      {"system", words.system},
      {"user", host.user()},
      {"host", host.host()},
      {"can", {"activate", "fill", "record"}},
      {"needs",
       {{{"name", "Accessibility"},
         {"ok", granted([] { return accessibility().trusted(); })},
         {"fix", words.accessibilityFix}},
        {{"name", "Screen Recording"},
         {"ok", granted([] { return capture().allowed(); })},
         {"fix", words.screenRecordingFix}}}},
  };
}

}  // namespace qc
