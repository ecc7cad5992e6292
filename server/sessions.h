#pragma once
// The connected agents and the pause switch. `sessions` and `asking` are touched only on `work`;
// `paused` is written there and read by the main thread without it.

#include <atomic>
#include <cstdint>
#include <map>

#include "base/json.h"
#include "protocol/session.h"

extern std::map<int32_t, Session> sessions;
extern int32_t asking;
extern std::atomic<bool> paused;

// The last reads of an agent: of its session, or of the agent on standard input (-1). On `work`.
ReadsSeen& readsOf(int32_t agent);

// The "sessions" command: the agents by connection time.
Json connected();
