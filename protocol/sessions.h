#pragma once
// The connected agents and the pause switch. `sessions` belongs to `work` (its owner checks);
// `paused` is written there and read by the main thread without it.

#include <atomic>
#include <cstdint>
#include <map>

#include "base/json.h"
#include "process/work_state.h"
#include "protocol/session.h"

namespace qc {

extern WorkState<std::map<int32_t, Session>> sessions;
extern std::atomic<bool> paused;

// The last reads of an agent: of its session, or of the agent on standard input (null). On `work`.
ReadsSeen& readsOf(Session* asking);

// The "sessions" command: the agents by connection time.
Json connected();

}  // namespace qc
