#pragma once
// The MCP face of the command table: one tool per command, named as its method, in the table's
// order, with what a host shows and what a model reads. A command added to the table gets its row
// here; the tests fail while one is missing.

#include <string_view>
#include <vector>

#include "base/json.h"

namespace qc {

// What in a command's answer is a picture that the MCP face turns into an image block.
enum class Pictures {
  None,
  Window,  // the answer is one picture of the window, or of a region of it ("screenshot")
  Frames,  // the answer's "frames" are pictures out of a recording ("frames")
};

struct Tool {
  std::string_view name;  // the command's method
  std::string_view title;
  std::string_view description;
  Json inputSchema;
  bool readOnly = false;     // reads and changes nothing on the desktop
  bool destructive = true;   // may undo or lose something (only said for tools that are not read-only)
  bool idempotent = false;   // asking twice with the same arguments does nothing more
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
