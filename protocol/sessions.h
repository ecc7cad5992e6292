#pragma once
// The connected agents and the pause switch. `sessions` is touched only on `work`;
// `paused` is written there and read by the main thread without it.

#include <atomic>
#include <cstdint>
#include <map>

#include "base/json.h"
#include "protocol/session.h"

extern std::map<int32_t, Session> sessions;
extern std::atomic<bool> paused;

// The "sessions" command: the agents by connection time.
Json connected();
