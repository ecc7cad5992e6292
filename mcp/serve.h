#pragma once
// MCP mode: an MCP server on standard input and output. Other messages are answered as they are
// read; tool calls run one at a time, in order, on a thread of their own, so a ping, a listing or
// a cancellation is never held up behind a long command.

#include "mcp/results.h"

// Serves until standard input ends and every tool call read has been answered (or cancelled).
// `ask` runs on the calls thread only.
void serveMcp(const Ask& ask);

// MCP mode as the executable runs it: inside a bundle through the tray application (started when
// it is not running), so the person's pause switch and sessions list apply; outside one on this
// process's own desktop, through `work` like stdio mode.
void mcp();
