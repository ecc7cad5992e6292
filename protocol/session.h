#pragma once
// One connected agent.

#include <string>

#include "access/read_forms.h"
#include "base/clock.h"

namespace qc {

struct Session {
  double since = 0;            // when the connection was accepted
  std::string app;             // the app the agent last named
  double last = DISTANT_PAST;  // when it last named one
  ReadsSeen reads;             // its last reads, for reads of what changed since
};

}  // namespace qc
