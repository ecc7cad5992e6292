#pragma once
// The MCP face of the command table: one tool per command, named as its method, in the table's
// order, with what a host shows and what a model reads. All of it is made from the command's row
// in request/commands.cpp (the input schema from its parameters); nothing is written here.

#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "request/commands.h"

namespace qc {

struct Tool {
  std::string_view name;  // the command's method
  std::string_view title;
  std::string_view description;
  Json inputSchema;
  bool readOnly = false;    // reads and changes nothing on the desktop
  bool destructive = true;  // may undo or lose something (only said for tools that are not read-only)
  bool idempotent = false;  // asking twice with the same arguments does nothing more
  Pictures pictures = Pictures::None;
};

// Every tool, in the command table's order. Made once; safe to read from any thread after that.
const std::vector<Tool>& tools();

// The tool called `name`, or null.
const Tool* tool(std::string_view name);

// A tool as tools/list describes it.
Json listed(const Tool& tool);

// How an agent works with the helper, for the server's "instructions".
extern const char* const INSTRUCTIONS;

}  // namespace qc
