#pragma once
// The helper's version, as MCP clients are told it.

inline constexpr const char* VERSION = "0.1.0";
