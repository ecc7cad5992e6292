/*
 * Builds JSON Schemas and tool entries from the rows of the command table. On the first call of
 * `tools`, `table` walks the rows, `inputSchema` walks one row's parameters, and `kindSchema`
 * turns each parameter's kind into a schema that `object` gathers up. The finished list is kept
 * for the rest of the process; `tool` searches it by name, and `listed` turns one entry into the
 * form a client sees.
 */
#include "mcp/tools.h"
#include "base/json_value.h"

#include <string>
#include <utility>

namespace qc {

namespace {
using Properties = std::vector<std::pair<std::string, Json>>;

// An object of exactly these members, the `required` ones among them.
Json object(const Properties& properties, const std::vector<std::string>& required = {}) {
  Json schema = {{"type", "object"}};
  if (!properties.empty()) {
    Json members = Json::object();
    for (const auto& [name, property] : properties) members[name] = property;
    schema["properties"] = std::move(members);
  }
  if (!required.empty()) schema["required"] = required;
  // Closes the object, so a misspelled or extra member fails validation instead of being ignored.
  // The one-of forms of a wait rely on this too.
  schema["additionalProperties"] = false;
  return schema;
}

Json described(Json schema, std::string_view description) {
  schema["description"] = description;
  return schema;
}

// The members of the wait forms, and of positions and regions, are the kinds' own.
Json kindSchema(const Param& param) {
  switch (param.kind) {
    case Kind::Text:
      return {{"type", "string"}, {"minLength", 1}};
    case Kind::AnyText:
      return {{"type", "string"}};
    case Kind::Ref:
      return {{"type", "string"}, {"pattern", "^e[0-9]+$"}};
    case Kind::Word: {
      std::vector<std::string> allowed(param.words.begin(), param.words.end());
      return {{"type", "string"}, {"enum", std::move(allowed)}};
    }
    case Kind::Whole:
    case Kind::Number: {
      Json schema = {{"type", param.kind == Kind::Whole ? "integer" : "number"}};
      // Each bound is written only when the row sets it: a whole number with a least of 1 and no
      // most gives {"type": "integer", "minimum": 1}.
      if (param.least) schema["minimum"] = *param.least;
      if (param.most) schema["maximum"] = *param.most;
      if (param.fallback) schema["default"] = *param.fallback;
      return schema;
    }
    case Kind::Flag:
      return {{"type", "boolean"}, {"default", false}};
    case Kind::Position: {
      Json coordinate = {{"type", "number"}, {"minimum", 0}};
      return object({{"x", coordinate}, {"y", coordinate}}, {"x", "y"});
    }
    // Unlike a position, a region may start at negative x or y; only its width and height have a
    // minimum.
    case Kind::Region:
      return object({{"x", {{"type", "number"}}},
                     {"y", {{"type", "number"}}},
                     {"width", {{"type", "number"}, {"minimum", 1}}},
                     {"height", {{"type", "number"}, {"minimum", 1}}}},
                    {"x", "y", "width", "height"});
    // Neither member is required, so a scroll along one axis can leave the other out, and the
    // schema lets an empty object through as well.
    case Kind::Lines:
      return object({{"dx", {{"type", "integer"}}}, {"dy", {{"type", "integer"}}}});
    case Kind::Modifiers: {
      std::vector<std::string> allowed(param.words.begin(), param.words.end());
      return {{"type", "array"}, {"items", {{"type", "string"}, {"enum", std::move(allowed)}}}, {"uniqueItems", true}};
    }
    case Kind::WaitFor: {
      const Json ref = described({{"type", "string"}, {"pattern", "^e[0-9]+$"}},
                                 "An element reference such as \"e12\", from the latest `read` of the same window.");
      auto text = [](std::string_view description) {
        return described({{"type", "string"}, {"minLength", 1}}, description);
      };
      // A value must match exactly one form. Since the objects are closed, {"ref": "e12", "gone":
      // true} matches only the third, while adding "state" to it matches none. `gone` can only be
      // true, so false is refused.
      return {{"oneOf",
               {{{"type", "string"}, {"enum", {"settled"}}},
                object({{"text", text("Text an element that shows must hold.")}}, {"text"}),
                object({{"ref", ref}, {"gone", {{"type", "boolean"}, {"const", true}}}}, {"ref", "gone"}),
                object({{"ref", ref}, {"state", text("A state word such as \"checked\".")}}, {"ref", "state"})}}};
    }
  }
  // Reached only by a kind without a case above; an empty schema accepts any value.
  return Json::object();
}

// The input schema of a command: its parameters in the table's order, the required ones named.
Json inputSchema(const CommandSpec& command) {
  Properties properties;
  std::vector<std::string> required;
  for (const Param& param : command.params) {
    properties.emplace_back(std::string(param.name), described(kindSchema(param), param.description));
    if (param.required) required.emplace_back(param.name);
  }
  return object(properties, required);
}

// The braces fill Tool by position, in the order tools.h declares its fields. The three flags are
// neighbouring bools, so swapping two would still compile and mislabel every tool. Name, title and
// description are views, so the text they point to must outlive the list.
std::vector<Tool> table() {
  std::vector<Tool> made;
  for (const CommandSpec& command : commandTable())
    made.push_back({command.name, command.title, command.description, inputSchema(command), command.readOnly,
                    command.destructive, command.idempotent, command.pictures});
  return made;
}
}  // namespace

const char* const INSTRUCTIONS =
    "This server controls the applications on the user's desktop. Work in this order: `apps` to find the "
    "application's id; `read` its window for elements with references (e1, e2, …); act on an element by its "
    "ref (activate, fill, locate); then read again to see the result, since references and values change. "
    "Use click, type, key, scroll and drag for what elements cannot do, with positions in window points from the "
    "window's top-left corner. Take a screenshot for what the tree lacks (pictures, canvases, layout). Errors "
    "say what is wrong and what to do next.";

const std::vector<Tool>& tools() {
  static const std::vector<Tool> made = table();
  return made;
}

// Names must match exactly, case included. The pointer stays valid because the list never changes
// once made.
const Tool* tool(std::string_view name) {
  for (const Tool& each : tools())
    if (each.name == name) return &each;
  return nullptr;
}

Json listed(const Tool& tool) {
  Json hints = {{"title", tool.title}, {"readOnlyHint", tool.readOnly}};
  // MCP takes a missing destructiveHint as true, so a changing tool that destroys nothing must say
  // false outright. A missing idempotentHint already means false, so that one is written only when
  // true.
  if (!tool.readOnly) hints["destructiveHint"] = tool.destructive;
  if (tool.idempotent) hints["idempotentHint"] = true;
  return {{"name", tool.name},
          {"title", tool.title},
          {"description", tool.description},
          {"inputSchema", tool.inputSchema},
          {"annotations", std::move(hints)}};
}

}  // namespace qc
