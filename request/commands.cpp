/*
 * Builds the list of commands from small functions that each set up one kind of parameter, and
 * looks up rows in it. A parameter starts in make(), may gain a range or the required mark by
 * passing through ranged() or required(), and is copied into its command's row in table().
 * commandTable() runs table() on its first call and keeps the result; commandSpec() and paramOf()
 * hand out pointers into that kept list. request/parse.cpp takes names, ranges, fallbacks and
 * refusals from these rows, so an edit here changes how requests are parsed.
 */
#include "request/commands.h"

#include <utility>

namespace qc {

namespace {
// Every member is set by name, as designated initializers would, without GCC's warning for the
// members they leave out.
Param make(std::string_view name, Kind kind, std::string_view description, std::string_view refusal = {}) {
  // Texts are stored as views and not copied, so whatever is passed must outlive the table; the
  // string literals used here last as long as the program. The range, `words` and `required` keep
  // their defaults until a caller of make() sets them.
  Param param;
  param.name = name;
  param.kind = kind;
  param.description = description;
  // Stays empty for a parameter whose parsing falls back to a default instead of refusing, such as
  // `limit` or `changes`. Where parsing does refuse, this text is copied into the refusal as it
  // stands.
  param.refusal = refusal;
  return param;
}

// The kind alone stops no empty string in parsing: Reader::app() and keyOf test for one
// themselves, and findOf takes an empty `role` as absent.
Param text(std::string_view name, std::string_view description, std::string_view refusal = {}) {
  return make(name, Kind::Text, description, refusal);
}

// For parameters where "" means something. An empty `value` for `fill` or `text` for `type` is
// kept as a value, not turned into a refusal; `find` accepts an empty `text` as long as a role is
// given.
Param anyText(std::string_view name, std::string_view description, std::string_view refusal = {}) {
  return make(name, Kind::AnyText, description, refusal);
}

// Takes the parameter by value and returns it changed, so it can wrap a make() call inside a row.
// Bounds left out stay unset, as for `depth`, which has a least value only; such a row cannot be
// read with Reader::whole() or number(), which use all three values without checking that they are
// there.
Param ranged(Param param, int64_t least, std::optional<int64_t> most = {}, std::optional<int64_t> fallback = {}) {
  param.least = least;
  param.most = most;
  param.fallback = fallback;
  return param;
}

// The three numbers share a type, so the compiler accepts them in a wrong order; least must not
// exceed most, and all must fit in 32 bits because Reader::whole() narrows to int32_t. With 1,
// 100, 20 for `limit`, a request for 250 gives 100, 0 gives 1, and none gives 20.
Param whole(std::string_view name, int64_t least, int64_t most, int64_t fallback, std::string_view description) {
  return ranged(make(name, Kind::Whole, description), least, most, fallback);
}

// Differs from whole() in that a fraction survives: for `seconds` of `wait` (0, 30, 5), 2.5 stays
// 2.5, 45 becomes 30 and a missing value becomes 5. The fallback is returned unclamped, so it
// should lie within the bounds.
Param number(std::string_view name, int64_t least, int64_t most, int64_t fallback, std::string_view description) {
  return ranged(make(name, Kind::Number, description), least, most, fallback);
}

// Parsing does not consult the allowed words. clickOf, readOf and clearOf compare against their
// own literals, so a word added to a row has no effect until the matching function there knows it
// too.
Param words(std::string_view name, std::vector<std::string_view> allowed, std::string_view description,
            std::string_view refusal = {}) {
  Param param = make(name, Kind::Word, description, refusal);
  param.words = std::move(allowed);
  return param;
}

// Needs neither fallback nor refusal, because Reader::flag() takes everything but a JSON true as
// false.
Param flag(std::string_view name, std::string_view description) { return make(name, Kind::Flag, description); }

Param position(std::string_view name, std::string_view description) {
  // One refusal serves all positions, so it does not say which one was unusable; for `drag`, both
  // `from` and `to` answer with this sentence.
  return make(name, Kind::Position, description, "a position is { x, y } in pixels of the window");
}

// Sets the mark and nothing else. Parsing does not look at it: what happens to a missing required
// parameter is decided where it is read, by a refusal for `at` but by zero lines for `by`.
Param required(Param param) {
  param.required = true;
  return param;
}

// Copied into the rows of commands that act on one application. Reader::app() looks the row up by
// the name `app` and answers with its refusal when the id is missing or empty.
const Param APP =
    required(text("app", "The application's id exactly as `apps` lists it. Its main window is the one acted on.",
                  "`app` is the app's id, from `apps`"));

// The description shared by the rows that need an element. `read` has its own text, since there
// the reference only limits what is read.
constexpr std::string_view REF = "An element reference such as \"e12\", from the latest `read` of the same window.";

// The name is fixed because readOf, elementOf and fillOf all ask for `ref`. `read` gives no
// refusal: the parameter is optional there, and readOf tells an unusable one apart through
// `rooted`.
Param ref(std::string_view description, std::string_view refusal = {}) {
  return make("ref", Kind::Ref, description, refusal);
}

Param modifiers() {
  // Reader::modifiers() asks for exactly this name, so a row that wants held keys has to use this
  // parameter.
  Param param = make("modifiers", Kind::Modifiers,
                     "Keys held down meanwhile. On Linux cmd (command, super, meta) is the Control key.");
  // Synonyms stand side by side, such as ctrl and control, because a request may use either.
  // Reader::modifiers() passes on any list of strings, so a word outside this list is not dropped
  // during parsing.
  param.words = {"shift", "ctrl", "control", "alt", "option", "cmd", "command", "super", "meta"};
  return param;
}
const Param MODIFIERS = modifiers();

// Has no refusal, since recordStopOf and framesOf keep a missing name as an empty string.
const Param RECORDING = required(text("recording", "The recording's name as `record_start` or `storage` gave it."));

// Values in a row are matched by position: name, parameters, title, description, then readOnly,
// destructive, idempotent and pictures. A row may stop early and take the header's defaults;
// `activate` ends after its description and so is not read-only, is destructive and is not
// idempotent. To set a later value the earlier ones must be written out, which is why `screenshot`
// spells out true, true, false before Pictures::Window.
std::vector<CommandSpec> table() {
  return {
      {"hello",
       {},
       "Check the helper",
       "Answers which machine and user this helper works for, what it can do, and whether the Accessibility and "
       "Screen Recording permissions it needs are granted (with how to grant a missing one). Call it first when "
       "another tool fails for no clear reason.",
       true},
      {"apps",
       {},
       "List applications",
       "Lists the applications that can be named in `app`: the running ones and those installed, each with its id "
       "and name. Use the id in every other tool's `app`.",
       true},
      // `open` names an unknown or missing app in words of the machine (apps/open.cpp), not by APP's refusal.
      {"open",
       {APP},
       "Open an application",
       "Starts an installed application by its id, without bringing it to the front, and waits up to 20 seconds "
       "until it runs. Answers null once it runs. Read it afterwards to see its window.",
       false,
       false,
       true},
      {"window",
       {APP},
       "Describe the window",
       "Answers the width and height (in window points) and the title of the application's main window.",
       true},
      {"screenshot",
       {APP, make("region", Kind::Region, "A rectangle in window points from the window's top-left corner.")},
       "Take a screenshot",
       "Takes a PNG picture of the application's window, or of a `region` of it enlarged up to four times. Use it "
       "for what the accessibility tree does not tell (pictures, canvases, layout, colours). The picture is made "
       "small enough for the host; the text beside it gives the factor that turns picture pixels into window "
       "points, which is what click, move, drag and scroll take.",
       true,
       true,
       false,
       Pictures::Window},
      {"read",
       {APP,
        words("filter", {"interactive", "visible"},
              "\"interactive\": only what can be acted on, as a flat list; \"visible\": only what shows in the "
              "window, with what holds it."),
        ranged(make("depth", Kind::Whole, "How many levels of nesting to read."), 1),
        ref("Read only below this element."),
        flag("changes",
             "Answer only what changed since your last read of this window in the same form: entries added (whole), "
             "removed (refs) and changed (ref with the members that changed). The first read answers in full.")},
       "Read the window",
       "Reads the window's accessibility tree as compact entries: role, name, value, state and a reference "
       "(e1, e2, …) for each element, with its box in window points. Act on an element by passing its `ref` to "
       "locate, activate or fill. References stay valid while the element lives; after the window changes, read "
       "again. Use filter \"interactive\" for a flat list of what can be acted on, `depth` to limit nesting, or "
       "`ref` to read below one element, when the whole tree is too large.",
       true},
      {"find",
       {APP,
        anyText("text", "What the element's name, value or description holds.",
                "`find` needs `text` (some of an element's name, value or description), `role` (such as "
                "\"button\") or both"),
        text("role", "The role word of the entries, such as \"button\", \"link\" or \"textfield\"."),
        whole("limit", 1, 100, 20, "How many matches at most.")},
       "Find elements",
       "Searches the whole window (and the app's menus) for elements whose name, value or description holds "
       "`text` (any case), and whose role is `role` when given, without reading everything. Answers up to `limit` "
       "read entries with references, best first: exact name, then names starting with the text, then the rest; "
       "elements that show before those that do not. Act on a match by its ref.",
       true},
      {"locate",
       {APP, required(ref(REF, "`ref` is the element"))},
       "Locate an element",
       "Scrolls the element into view and answers its entry with its box where it is now, in window points.",
       false,
       false,
       true},
      {"activate",
       {APP, required(ref(REF, "`ref` is the element"))},
       "Press an element",
       "Presses the element (a button, check box, menu item, link, …), or gives it the focus when it cannot be "
       "pressed. Answers null. Read again to see the result."},
      {"fill",
       {APP, required(ref(REF, "`ref` is the field and `value` what it should hold")),
        required(anyText("value", "The field's new text.", "`ref` is the field and `value` what it should hold"))},
       "Fill a text field",
       "Replaces the whole text of the text field with `value`. Answers null.",
       false,
       true,
       true},
      {"click",
       {APP, required(position("at", "Where to click.")),
        words("button", {"left", "right", "middle"}, "The mouse button; left unless given."),
        whole("count", 1, 3, 1, "1 for a click, 2 for a double click, 3 for a triple click."), MODIFIERS},
       "Click at a point",
       "Clicks the mouse at a point of the window, in window points from its top-left corner (take them from an "
       "element's box in `read`, or from a screenshot with its factor). Answers null. Prefer activate when the "
       "element has a reference."},
      {"move",
       {APP, required(position("to", "Where the pointer goes."))},
       "Move the pointer",
       "Moves the mouse pointer to a point of the window (window points), for hovering. Answers null.",
       false,
       false,
       true},
      {"drag",
       {APP, required(position("from", "Where the drag starts.")), required(position("to", "Where it ends.")),
        MODIFIERS},
       "Drag",
       "Holds the left button down at `from`, drags to `to` and lets go (window points). Answers null."},
      {"scroll",
       {APP, required(position("at", "Where to scroll.")),
        required(make("by", Kind::Lines, "Lines to scroll each way.")), MODIFIERS},
       "Scroll",
       "Turns the mouse wheel at a point of the window by whole lines: positive dy scrolls down, positive dx "
       "right. Answers null."},
      {"type",
       {APP, required(anyText("text", "What to type.", "`text` is what to type"))},
       "Type text",
       "Types text into the focused element of the window, as a keyboard would; line breaks become Return. Give "
       "the element the focus first (activate or click). Answers null."},
      {"key",
       {APP, required(text("combo", "The key, after optional modifier words joined with \"+\".",
                           "`combo` is the key to press"))},
       "Press a key",
       "Presses a key, with held modifiers joined by \"+\", such as \"return\", \"escape\", \"tab\", \"down\", "
       "\"cmd+a\" or \"ctrl+shift+z\". Answers null."},
      {"wait",
       {APP,
        required(make("for", Kind::WaitFor, "What to wait for.",
                      "`for` is \"settled\", {\"text\": …}, {\"ref\": …, \"gone\": true} or {\"ref\": …, "
                      "\"state\": …}")),
        number("seconds", 0, 30, 5, "How long to wait at most.")},
       "Wait for the window",
       "Waits until something is seen in the window instead of guessing a pause: \"settled\" (the picture and "
       "the tree stopped changing for 0.3 s), {\"text\": …} (an element that shows holds the text), "
       "{\"ref\": …, \"gone\": true} (the element went or no longer shows) or {\"ref\": …, \"state\": …} (it has "
       "that state, such as \"checked\"). Answers what was seen; after `seconds` it fails saying what was still "
       "seen.",
       true},
      // A missing app is no refusal: the position of no app is [0, 0].
      {"cursor",
       {APP},
       "Where the pointer is",
       "Answers the last position (window points) that click, move, drag or scroll used in the window.",
       true},
      {"record_start",
       {APP, whole("seconds", 1, 600, 60, "The longest it records; it stops by itself then."),
        whole("fps", 1, 30, 10, "Frames per second."), flag("audio", "Whether to record the app's sound.")},
       "Start recording",
       "Starts recording the window to an MP4 video (H.264), optionally with the application's sound. Answers the "
       "recording's name, its time limit and its size. Stop it with record_stop, then look at it with frames."},
      {"record_stop",
       {RECORDING},
       "Stop recording",
       "Stops a recording and answers its file's path, size and how long it ran."},
      {"frames",
       {RECORDING, whole("count", 1, 12, 4, "How many pictures.")},
       "Pictures from a recording",
       "Answers evenly spaced pictures out of a recording, each with its time, to see what happened while it ran.",
       true,
       true,
       false,
       Pictures::Frames},
      {"storage",
       {},
       "Recordings kept",
       "Answers the recordings folder, its size and limit, how many element references are held, and every kept "
       "recording.",
       true},
      {"sessions",
       {},
       "Connected agents",
       "Answers the agents connected to the helper's application, with the app each last used.",
       true},
      {"clear",
       {required(words("what", {"recordings", "cache"}, "What to clear.", "`what` is recordings or cache"))},
       "Clear recordings or references",
       "\"recordings\" removes every kept recording that is not running; \"cache\" forgets element references "
       "(read again afterwards) and pointer positions. Answers how many were removed.",
       false,
       true,
       true},
  };
}
}  // namespace

const std::vector<CommandSpec>& commandTable() {
  // Built on the first call, and the language makes other threads wait until it is done. The rows
  // copy APP, MODIFIERS and RECORDING, which are themselves set up during static initialization,
  // so the first call has to come after that and not from another file's static initializer.
  static const std::vector<CommandSpec> made = table();
  return made;
}

// The pointer stays valid for the rest of normal running, as the list is constant once built.
// Names are compared exactly, case included, and the first match wins, so a second row with the
// same name would never be found.
const CommandSpec* commandSpec(std::string_view name) {
  for (const CommandSpec& each : commandTable())
    if (each.name == name) return &each;
  return nullptr;
}

// The pointer leads into `command` itself, so it lasts only as long as that object; for a row from
// commandTable() that is no concern, for a copy it is.
const Param* paramOf(const CommandSpec& command, std::string_view name) {
  for (const Param& each : command.params)
    if (each.name == name) return &each;
  return nullptr;
}

}  // namespace qc
