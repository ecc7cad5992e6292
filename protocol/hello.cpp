#include <optional>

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

// The Accessibility need is met only when its check said so; a check that could not tell (the
// system did not answer in time) says that.
Json accessibilityNeed(const Words& words) {
  std::optional<bool> allowed;
  try {
    allowed = accessibility().trust();
  } catch (const Failure&) {
    allowed = false;
  }
  Json need = {{"name", "Accessibility"}, {"ok", allowed.value_or(false)}, {"fix", words.accessibilityFix}};
  if (!allowed) need["unknown"] = "the accessibility system did not answer in time; ask again";
  return need;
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
       {accessibilityNeed(words),
        {{"name", "Screen Recording"},
         {"ok", granted([] { return capture().allowed(); })},
         {"fix", words.screenRecordingFix}}}},
  };
}

}  // namespace qc
