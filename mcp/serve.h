#pragma once
// MCP mode: an MCP server on standard input and output. Other messages are answered as they are
// read; tool calls run one at a time, in order, on a serial queue, so a ping, a listing or a
// cancellation is never held up behind a long command.

#include "base/serial_queue.h"
#include "mcp/results.h"

namespace qc {

// Serves until standard input ends and every tool call read has been answered (or cancelled).
// Tool calls, `ask` among them, run on `calls`.
void serveMcp(const Ask& ask, SerialQueue& calls);

// MCP mode as the executable runs it: inside a bundle through the tray application (started when
// it is not running), so the person's pause switch and sessions list apply; outside one on this
// process's own desktop, with the calls on `work` like every request of stdio mode.
void mcp();

}  // namespace qc
