#pragma once
// The helper's version, as MCP clients are told it.

namespace qc {

inline constexpr const char* VERSION = "0.1.0";

}  // namespace qc
