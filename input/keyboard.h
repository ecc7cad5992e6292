#pragma once
// The keyboard commands: key presses and typed text posted straight to the target's process.
// Every parameter is checked before the first event goes out; each answers null.

#include <cstdint>
#include <string_view>

#include "platform/events.h"
#include "base/json.h"
#include "request/requests.h"

namespace qc {

Json key(const KeyRequest& request);
Json type(const TypeRequest& request);

// Presses one key (down, then up) with the flags held.
void stroke(uint16_t code, EventFlags held, int32_t to);
// Types UTF-8 text as Unicode strings on key events, in pieces a key event can carry.
void enter(std::string_view text, int32_t to);

}  // namespace qc
