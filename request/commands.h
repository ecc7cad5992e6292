#pragma once
// The one table of commands: every command's name, its parameters (kind, range, default, whether
// it is required, what a refusal says, what it means) and what the MCP face shows of it. Three
// things are made from it and must not be written anywhere else:
//   - the parsing of a request's params into the command's struct (request/parse.cpp reads each
//     parameter through its row here: its range, default and refusal);
//   - the MCP tools' input schemas (mcp/tools.cpp);
//   - and it is checked against README's command table (tests/mcp/commands_test.cpp).
// No JSON here: the layers below the protocol see plain values.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qc {

// What a parameter holds, as a request sends it; its MCP schema follows from the kind.
enum class Kind {
  Text,       // a string of at least one character
  AnyText,    // any string, empty too
  Ref,        // an element reference such as "e12"
  Word,       // one of `words`
  Whole,      // an integer in [least, most] (most optional), `fallback` when absent
  Number,     // a number in [least, most], `fallback` when absent
  Flag,       // true or false, false when absent
  Position,   // {x, y} in window points
  Region,     // {x, y, width, height} in window points
  Lines,      // {dx, dy} whole lines
  Modifiers,  // a list of `words` held down
  WaitFor,    // "settled", {text}, {ref, gone: true} or {ref, state}
};

struct Param {
  std::string_view name;
  Kind kind = Kind::Text;
  std::string_view description;
  bool required = false;         // the MCP schema requires it
  std::optional<int64_t> least;  // Whole and Number
  std::optional<int64_t> most;
  std::optional<int64_t> fallback;
  std::vector<std::string_view> words;  // Word and Modifiers
  std::string_view refusal;             // what the command answers when the parameter is unusable
};

// What in a command's answer is a picture that the MCP face turns into an image block.
enum class Pictures {
  None,
  Window,  // the answer is one picture of the window, or of a region of it ("screenshot")
  Frames,  // the answer's "frames" are pictures out of a recording ("frames")
};

struct CommandSpec {
  std::string_view name;  // the method
  std::vector<Param> params;
  // The MCP face.
  std::string_view title;
  std::string_view description;
  bool readOnly = false;    // reads and changes nothing on the desktop
  bool destructive = true;  // may undo or lose something (only said for tools that are not read-only)
  bool idempotent = false;  // asking twice with the same arguments does nothing more
  Pictures pictures = Pictures::None;
};

// Every command, in the protocol's order. Made once; safe to read from any thread after that.
const std::vector<CommandSpec>& commandTable();

// The command called `name`, or null.
const CommandSpec* commandSpec(std::string_view name);

// The parameter `name` of the command, or null.
const Param* paramOf(const CommandSpec& command, std::string_view name);

}  // namespace qc
