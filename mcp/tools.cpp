#include "mcp/tools.h"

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
  schema["additionalProperties"] = false;
  return schema;
}

Json described(Json schema, std::string_view description) {
  schema["description"] = description;
  return schema;
}

Json text(std::string_view description) { return described({{"type", "string"}, {"minLength", 1}}, description); }

Json whole(int64_t least, int64_t most, int64_t fallback, std::string_view description) {
  return described({{"type", "integer"}, {"minimum", least}, {"maximum", most}, {"default", fallback}}, description);
}

Json words(std::vector<std::string> allowed, std::string_view description) {
  return described({{"type", "string"}, {"enum", std::move(allowed)}}, description);
}

const Json APP = text("The application's id exactly as `apps` lists it. Its main window is the one acted on.");
const Json REF = described({{"type", "string"}, {"pattern", "^e[0-9]+$"}},
                           "An element reference such as \"e12\", from the latest `read` of the same window.");

Json position(std::string_view description) {
  Json coordinate = {{"type", "number"}, {"minimum", 0}};
  return described(object({{"x", coordinate}, {"y", coordinate}}, {"x", "y"}), description);
}

const Json MODIFIERS = described(
    {{"type", "array"},
     {"items", {{"type", "string"}, {"enum", {"shift", "ctrl", "control", "alt", "option", "cmd", "command", "super", "meta"}}}},
     {"uniqueItems", true}},
    "Keys held down meanwhile. On Linux cmd (command, super, meta) is the Control key.");

const Json RECORDING = text("The recording's name as `record_start` or `storage` gave it.");

std::vector<Tool> table() {
  return {
      {"hello", "Check the helper",
       "Answers which machine and user this helper works for, what it can do, and whether the Accessibility and "
       "Screen Recording permissions it needs are granted (with how to grant a missing one). Call it first when "
       "another tool fails for no clear reason.",
       object({}), true},
      {"apps", "List applications",
       "Lists the applications that can be named in `app`: the running ones and those installed, each with its id "
       "and name. Use the id in every other tool's `app`.",
       object({}), true},
      {"open", "Open an application",
       "Starts an installed application by its id, without bringing it to the front, and waits up to 20 seconds "
       "until it runs. Answers null once it runs. Read it afterwards to see its window.",
       object({{"app", APP}}, {"app"}), false, false, true},
      {"window", "Describe the window",
       "Answers the width and height (in window points) and the title of the application's main window.",
       object({{"app", APP}}, {"app"}), true},
      {"screenshot", "Take a screenshot",
       "Takes a PNG picture of the application's window, or of a `region` of it enlarged up to four times. Use it "
       "for what the accessibility tree does not tell (pictures, canvases, layout, colours). The picture is made "
       "small enough for the host; the text beside it gives the factor that turns picture pixels into window "
       "points, which is what click, move, drag and scroll take.",
       object({{"app", APP},
               {"region", described(object({{"x", {{"type", "number"}}},
                                            {"y", {{"type", "number"}}},
                                            {"width", {{"type", "number"}, {"minimum", 1}}},
                                            {"height", {{"type", "number"}, {"minimum", 1}}}},
                                           {"x", "y", "width", "height"}),
                                    "A rectangle in window points from the window's top-left corner.")}},
              {"app"}),
       true, true, false, Pictures::Window},
      {"read", "Read the window",
       "Reads the window's accessibility tree as compact entries: role, name, value, state and a reference "
       "(e1, e2, …) for each element, with its box in window points. Act on an element by passing its `ref` to "
       "locate, activate or fill. References stay valid while the element lives; after the window changes, read "
       "again. Use filter \"interactive\" for a flat list of what can be acted on, `depth` to limit nesting, or "
       "`ref` to read below one element, when the whole tree is too large.",
       object({{"app", APP},
               {"filter", words({"interactive", "visible"},
                                "\"interactive\": only what can be acted on, as a flat list; \"visible\": only what "
                                "shows in the window, with what holds it.")},
               {"depth", described({{"type", "integer"}, {"minimum", 1}}, "How many levels of nesting to read.")},
               {"ref", described(REF, "Read only below this element.")},
               {"changes", described({{"type", "boolean"}, {"default", false}},
                                     "Answer only what changed since your last read of this window in the same form: "
                                     "entries added (whole), removed (refs) and changed (ref with the members that "
                                     "changed). The first read answers in full.")}},
              {"app"}),
       true},
      {"find", "Find elements",
       "Searches the whole window (and the app's menus) for elements whose name, value or description holds "
       "`text` (any case), and whose role is `role` when given, without reading everything. Answers up to `limit` "
       "read entries with references, best first: exact name, then names starting with the text, then the rest; "
       "elements that show before those that do not. Act on a match by its ref.",
       object({{"app", APP},
               {"text", described({{"type", "string"}}, "What the element's name, value or description holds.")},
               {"role", text("The role word of the entries, such as \"button\", \"link\" or \"textfield\".")},
               {"limit", whole(1, 100, 20, "How many matches at most.")}},
              {"app"}),
       true},
      {"locate", "Locate an element",
       "Scrolls the element into view and answers its entry with its box where it is now, in window points.",
       object({{"app", APP}, {"ref", REF}}, {"app", "ref"}), false, false, true},
      {"activate", "Press an element",
       "Presses the element (a button, check box, menu item, link, …), or gives it the focus when it cannot be "
       "pressed. Answers null. Read again to see the result.",
       object({{"app", APP}, {"ref", REF}}, {"app", "ref"})},
      {"fill", "Fill a text field",
       "Replaces the whole text of the text field with `value`. Answers null.",
       object({{"app", APP}, {"ref", REF}, {"value", described({{"type", "string"}}, "The field's new text.")}},
              {"app", "ref", "value"}),
       false, true, true},
      {"click", "Click at a point",
       "Clicks the mouse at a point of the window, in window points from its top-left corner (take them from an "
       "element's box in `read`, or from a screenshot with its factor). Answers null. Prefer activate when the "
       "element has a reference.",
       object({{"app", APP},
               {"at", position("Where to click.")},
               {"button", words({"left", "right", "middle"}, "The mouse button; left unless given.")},
               {"count", whole(1, 3, 1, "1 for a click, 2 for a double click, 3 for a triple click.")},
               {"modifiers", MODIFIERS}},
              {"app", "at"})},
      {"move", "Move the pointer",
       "Moves the mouse pointer to a point of the window (window points), for hovering. Answers null.",
       object({{"app", APP}, {"to", position("Where the pointer goes.")}}, {"app", "to"}), false, false, true},
      {"drag", "Drag",
       "Holds the left button down at `from`, drags to `to` and lets go (window points). Answers null.",
       object({{"app", APP},
               {"from", position("Where the drag starts.")},
               {"to", position("Where it ends.")},
               {"modifiers", MODIFIERS}},
              {"app", "from", "to"})},
      {"scroll", "Scroll",
       "Turns the mouse wheel at a point of the window by whole lines: positive dy scrolls down, positive dx "
       "right. Answers null.",
       object({{"app", APP},
               {"at", position("Where to scroll.")},
               {"by", described(object({{"dx", {{"type", "integer"}}}, {"dy", {{"type", "integer"}}}}),
                                "Lines to scroll each way.")},
               {"modifiers", MODIFIERS}},
              {"app", "at", "by"})},
      {"type", "Type text",
       "Types text into the focused element of the window, as a keyboard would; line breaks become Return. Give "
       "the element the focus first (activate or click). Answers null.",
       object({{"app", APP}, {"text", described({{"type", "string"}}, "What to type.")}}, {"app", "text"})},
      {"key", "Press a key",
       "Presses a key, with held modifiers joined by \"+\", such as \"return\", \"escape\", \"tab\", \"down\", "
       "\"cmd+a\" or \"ctrl+shift+z\". Answers null.",
       object({{"app", APP}, {"combo", text("The key, after optional modifier words joined with \"+\".")}},
              {"app", "combo"})},
      {"wait", "Wait for the window",
       "Waits until something is seen in the window instead of guessing a pause: \"settled\" (the picture and "
       "the tree stopped changing for 0.3 s), {\"text\": …} (an element that shows holds the text), "
       "{\"ref\": …, \"gone\": true} (the element went or no longer shows) or {\"ref\": …, \"state\": …} (it has "
       "that state, such as \"checked\"). Answers what was seen; after `seconds` it fails saying what was still "
       "seen.",
       object({{"app", APP},
               {"for", described({{"oneOf",
                                   {{{"type", "string"}, {"enum", {"settled"}}},
                                    object({{"text", text("Text an element that shows must hold.")}}, {"text"}),
                                    object({{"ref", REF}, {"gone", {{"type", "boolean"}, {"const", true}}}},
                                           {"ref", "gone"}),
                                    object({{"ref", REF}, {"state", text("A state word such as \"checked\".")}},
                                           {"ref", "state"})}}},
                                 "What to wait for.")},
               {"seconds", described({{"type", "number"}, {"minimum", 0}, {"maximum", 30}, {"default", 5}},
                                     "How long to wait at most.")}},
              {"app", "for"}),
       true},
      {"cursor", "Where the pointer is",
       "Answers the last position (window points) that click, move, drag or scroll used in the window.",
       object({{"app", APP}}, {"app"}), true},
      {"record_start", "Start recording",
       "Starts recording the window to an MP4 video (H.264), optionally with the application's sound. Answers the "
       "recording's name, its time limit and its size. Stop it with record_stop, then look at it with frames.",
       object({{"app", APP},
               {"seconds", whole(1, 600, 60, "The longest it records; it stops by itself then.")},
               {"fps", whole(1, 30, 10, "Frames per second.")},
               {"audio", described({{"type", "boolean"}, {"default", false}}, "Whether to record the app's sound.")}},
              {"app"})},
      {"record_stop", "Stop recording",
       "Stops a recording and answers its file's path, size and how long it ran.",
       object({{"recording", RECORDING}}, {"recording"})},
      {"frames", "Pictures from a recording",
       "Answers evenly spaced pictures out of a recording, each with its time, to see what happened while it ran.",
       object({{"recording", RECORDING}, {"count", whole(1, 12, 4, "How many pictures.")}}, {"recording"}), true,
       true, false, Pictures::Frames},
      {"storage", "Recordings kept",
       "Answers the recordings folder, its size and limit, how many element references are held, and every kept "
       "recording.",
       object({}), true},
      {"sessions", "Connected agents",
       "Answers the agents connected to the helper's application, with the app each last used.", object({}), true},
      {"clear", "Clear recordings or references",
       "\"recordings\" removes every kept recording that is not running; \"cache\" forgets element references "
       "(read again afterwards) and pointer positions. Answers how many were removed.",
       object({{"what", words({"recordings", "cache"}, "What to clear.")}}, {"what"}), false, true, true},
  };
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

const Tool* tool(std::string_view name) {
  for (const Tool& each : tools())
    if (each.name == name) return &each;
  return nullptr;
}

Json listed(const Tool& tool) {
  Json hints = {{"title", tool.title}, {"readOnlyHint", tool.readOnly}};
  if (!tool.readOnly) hints["destructiveHint"] = tool.destructive;
  if (tool.idempotent) hints["idempotentHint"] = true;
  return {{"name", tool.name},
          {"title", tool.title},
          {"description", tool.description},
          {"inputSchema", tool.inputSchema},
          {"annotations", std::move(hints)}};
}

}  // namespace qc
