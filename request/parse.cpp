/*
 * Turns the JSON params of a request into the plain struct of its command. Each public function
 * makes a Reader for one method and hands it to the matching function ending in Of, which asks for
 * parameters by name and fills the struct. The Reader finds the parameter's row before it looks at
 * the JSON, so bounds, fallbacks and refusal texts come from the table. It also notes each name
 * asked for, and parsedParams() returns those notes after running the same functions on an empty
 * object.
 */
#include "request/parse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "base/unicode.h"
#include "request/commands.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Reads one command's params, each parameter after its row in the command table: a parameter
// without a row is a fault of this file.
class Reader {
 public:
  // The method must be a name in the command table, because the result of commandSpec() is
  // dereferenced as it is. Only references are kept, so `params` has to outlive the Reader.
  Reader(const Json& params, std::string_view method) : params_(params), command_(*commandSpec(method)) {}

  const Param& rule(std::string_view name) {
    const Param* found = paramOf(command_, name);
    if (!found) throw std::logic_error(std::string(command_.name) + " has no parameter " + std::string(name));
    // Keeps the table's own view of the name and not the caller's, so the list remains readable
    // after the Reader is gone. The search keeps a name from appearing twice when it is asked for
    // again, as app() does when it refuses.
    if (std::find(asked.begin(), asked.end(), found->name) == asked.end()) asked.push_back(found->name);
    return *found;
  }

  // The member, or null when the params have none (or are no object).
  const Json* member(std::string_view name) {
    // Comes before the look at the JSON, so that a name is checked and noted even when the params
    // are empty or no object; parsedParams() depends on this.
    rule(name);
    // Params that are null, an array or a plain value behave like an object without members, so
    // each parameter takes its missing-value path.
    if (!params_.is_object()) return nullptr;
    auto found = params_.find(name);
    return found == params_.end() ? nullptr : &*found;
  }

  // Points into the params without copying. Null stands both for a missing member and for one of
  // another type, so callers cannot tell the two apart here.
  const std::string* string(std::string_view name) {
    const Json* value = member(name);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
  }

  // For parameters without a refusal of their own: missing, not a string and "" all come out the
  // same.
  std::string stringOrEmpty(std::string_view name) {
    const std::string* value = string(name);
    return value ? *value : std::string();
  }

  // The app of a window command; refused when missing or empty.
  AppId app() {
    const std::string* id = string("app");
    if (!id || id->empty()) return AppId::refused(std::string(rule("app").refusal));
    return *id;
  }

  // A Whole parameter's integer part clamped to its range (as a double first, so that numbers
  // beyond any integer still clamp); its fallback when absent or not a number.
  int32_t whole(std::string_view name) {
    const Param& row = rule(name);
    const Json* value = member(name);
    // A number sent as a string, such as "5", is not converted but gives the fallback. The row
    // must have a fallback and both bounds.
    if (!value || !value->is_number()) return static_cast<int32_t>(*row.fallback);
    // With the bounds 1 and 100 of `limit`, 7.9 gives 7, 0.5 is cut to 0 and then raised to 1, and
    // 1e30 gives 100. Clamping before the cast matters, since casting a double that does not fit
    // int32_t is undefined.
    return static_cast<int32_t>(std::clamp(std::trunc(value->get<double>()), double(*row.least), double(*row.most)));
  }

  // A Number parameter clamped to its range; its fallback when absent or not a number.
  double number(std::string_view name) {
    const Param& row = rule(name);
    const Json* value = member(name);
    if (!value || !value->is_number()) return double(*row.fallback);
    return std::clamp(value->get<double>(), double(*row.least), double(*row.most));
  }

  bool flag(std::string_view name) {
    const Json* value = member(name);
    // The type is tested before the value is fetched, so 1 or "true" gives false instead of a
    // conversion error.
    return value && value->is_boolean() && value->get<bool>();
  }

  Checked<Position> position(std::string_view name) {
    const Param& row = rule(name);
    const Json* value = member(name);
    // inner() accepts null and non-objects, so a missing position and a malformed one both end in
    // the refusal below. Coordinates are not checked against the window here, and negative ones
    // pass.
    const Json* x = inner(value, "x");
    const Json* y = inner(value, "y");
    if (!x || !y || !x->is_number() || !y->is_number()) return Checked<Position>::refused(std::string(row.refusal));
    return Position{x->get<double>(), y->get<double>()};
  }

  // The words of a list of strings; none when it is no list or holds anything else.
  std::vector<std::string> modifiers() {
    const Json* value = member("modifiers");
    if (!value || !value->is_array()) return {};
    std::vector<std::string> words;
    for (const Json& word : *value) {
      // One wrong entry drops the whole list: ["shift", 5] gives no modifiers, not just shift.
      // Unknown words are kept for the command to judge.
      if (!word.is_string()) return {};
      words.push_back(word.get<std::string>());
    }
    return words;
  }

  // The member `key` of an object, or null.
  static const Json* inner(const Json* object, const char* key) {
    // Static and without a table lookup, because members inside a parameter, such as `x` or `dy`,
    // have no rows; asking for them is not noted in `asked`.
    if (!object || !object->is_object()) return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
  }

  // Names in the order they were first asked for, each once; filled by rule() and read by
  // parsedParams().
  std::vector<std::string_view> asked;

 private:
  const Json& params_;
  const CommandSpec& command_;
};

// Whole lines, limited to what a wheel value can hold once negated.
int32_t lines(const Json* by, const char* key) {
  const Json* value = Reader::inner(by, key);
  // Makes a missing direction, or a missing `by` altogether, count as zero: {"dy": 3} scrolls only
  // vertically.
  if (!value || !value->is_number()) return 0;
  // The lower limit is -2147483647 and not the smallest int32_t, -2147483648, whose negation would
  // overflow. The comparison is done on doubles before the cast, so 3e9 gives 2147483647, while
  // -2.7 is simply cut to -2.
  constexpr double most = std::numeric_limits<int32_t>::max();
  double whole = std::trunc(value->get<double>());
  if (whole > most) return static_cast<int32_t>(most);
  if (whole < -most) return static_cast<int32_t>(-most);
  return static_cast<int32_t>(whole);
}

OpenRequest openOf(Reader& in) {
  OpenRequest made;
  // Does not go through Reader::app(), so a missing or empty id gets no refusal from the table;
  // the command that opens the app words its own answer.
  if (const std::string* id = in.string("app")) made.app = *id;
  return made;
}

WindowRequest windowOf(Reader& in) {
  WindowRequest made;
  made.app = in.app();
  return made;
}

ScreenshotRequest screenshotOf(Reader& in) {
  ScreenshotRequest made;
  made.app = in.app();
  const Json* given = in.member("region");
  // Set before the region is checked, so that a region that was sent but is unusable differs from
  // none at all. {"region": "all"} leaves regionGiven true and `region` unset.
  made.regionGiven = given != nullptr;
  if (!given || !given->is_object()) return made;
  Region region;
  // Pointers and names are paired by index, so both lists must keep the same order.
  double* fields[] = {&region.x, &region.y, &region.width, &region.height};
  const char* names[] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const Json* member = Reader::inner(given, names[i]);
    if (!member || !member->is_number()) return made;
    *fields[i] = member->get<double>();
  }
  // Written as a negated comparison so that a NaN would be turned away too. A width of 0.5 leaves
  // the region unset, and 1 is the smallest accepted.
  if (!(region.width >= 1) || !(region.height >= 1)) return made;
  made.region = region;
  return made;
}

// Takes the raw params besides the Reader, because the form of a read is built from the values as
// they were sent.
ReadRequest readOf(Reader& in, const Json& params) {
  ReadRequest made;
  made.app = in.app();
  if (const std::string* filter = in.string("filter")) {
    // An unknown filter word matches neither test and leaves the filter as ReadRequest starts it.
    if (*filter == "interactive") made.filter = ReadRequest::Filter::Interactive;
    if (*filter == "visible") made.filter = ReadRequest::Filter::Visible;
  }
  // Read as a plain member, since its row has no upper bound and no fallback for whole() to use.
  // 2.8 becomes 2; without a number the depth stays as ReadRequest starts it.
  if (const Json* depth = in.member("depth"); depth && depth->is_number())
    made.depth = std::trunc(depth->get<double>());
  // True for any `ref` that was sent, even one that is no string. {"ref": 7} therefore does not
  // look like a request for the whole window, although `made.ref` receives nothing.
  made.rooted = in.member("ref") != nullptr;
  if (const std::string* reference = in.string("ref")) made.ref = *reference;
  made.changes = in.flag("changes");
  if (made.changes) {
    // The form of a read, as far as `changes` tells reads apart.
    Json form = Json::object();
    // The keys are added in this fixed order, so two requests that differ only in the order of
    // their members give the same text. The values go in unprocessed: `depth` 2 and 2.0 make two
    // different forms.
    for (const char* key : {"filter", "depth", "ref"})
      if (auto given = params.find(key); given != params.end()) form[key] = *given;
    made.form = form.dump();
  }
  return made;
}

FindRequest findOf(Reader& in) {
  FindRequest made;
  made.app = in.app();
  Wanted wanted;
  if (const std::string* text = in.string("text")) {
    // Keeps the text as it was sent next to the folded one, which decides below whether there is
    // any text to search for.
    wanted.said = *text;
    wanted.text = folded(*text);
  }
  if (const std::string* role = in.string("role"); role && !role->empty()) wanted.role = *role;
  // Either one is enough: {"text": "", "role": "button"} passes, while an empty text with no role
  // or an empty role is refused. The sentence in the `text` row covers both parameters.
  if (wanted.text.empty() && !wanted.role)
    made.wanted = Checked<Wanted>::refused(std::string(in.rule("text").refusal));
  else
    made.wanted = std::move(wanted);
  made.limit = in.whole("limit");
  return made;
}

// Serves both `locate` and `activate`, so both rows need `app` and `ref`. Any string passes as a
// reference; its form is not checked here.
ElementRequest elementOf(Reader& in) {
  ElementRequest made;
  made.app = in.app();
  if (const std::string* reference = in.string("ref"))
    made.ref = *reference;
  else
    made.ref = Checked<std::string>::refused(std::string(in.rule("ref").refusal));
  return made;
}

FillRequest fillOf(Reader& in) {
  FillRequest made;
  made.app = in.app();
  const std::string* reference = in.string("ref");
  const std::string* value = in.string("value");
  // Both are marked refused even when only one is missing, so whichever the command looks at first
  // gives the same sentence. An empty `value` is not missing and is kept.
  if (!reference || !value) {
    // One sentence names both.
    made.ref = Checked<std::string>::refused(std::string(in.rule("ref").refusal));
    made.value = Checked<std::string>::refused(std::string(in.rule("value").refusal));
  } else {
    made.ref = *reference;
    made.value = *value;
  }
  return made;
}

ClickRequest clickOf(Reader& in) {
  ClickRequest made;
  made.app = in.app();
  made.at = in.position("at");
  // Only the exact words choose another button; anything else is the left one.
  if (const std::string* button = in.string("button")) {
    // Compared exactly, so "Right" does not select the right button.
    if (*button == "right") made.button = ClickRequest::Button::Right;
    if (*button == "middle") made.button = ClickRequest::Button::Middle;
  }
  made.count = in.whole("count");
  made.modifiers = in.modifiers();
  return made;
}

MoveRequest moveOf(Reader& in) {
  MoveRequest made;
  made.app = in.app();
  made.to = in.position("to");
  return made;
}

DragRequest dragOf(Reader& in) {
  DragRequest made;
  made.app = in.app();
  // Each end keeps its own result, so one can be refused while the other holds a usable point.
  made.from = in.position("from");
  made.to = in.position("to");
  made.modifiers = in.modifiers();
  return made;
}

ScrollRequest scrollOf(Reader& in) {
  ScrollRequest made;
  made.app = in.app();
  made.at = in.position("at");
  const Json* by = in.member("by");
  made.dx = lines(by, "dx");
  made.dy = lines(by, "dy");
  made.modifiers = in.modifiers();
  return made;
}

TypeRequest typeOf(Reader& in) {
  TypeRequest made;
  made.app = in.app();
  // An empty text is accepted; only a missing one or a value that is no string is refused.
  if (const std::string* text = in.string("text"))
    made.text = *text;
  else
    made.text = Checked<std::string>::refused(std::string(in.rule("text").refusal));
  return made;
}

KeyRequest keyOf(Reader& in) {
  KeyRequest made;
  made.app = in.app();
  const std::string* combo = in.string("combo");
  // Trimming serves the test only. A combo of blanks is refused, while " cmd+a " is passed on with
  // its blanks.
  if (!combo || trimmedBlank(*combo).empty())
    made.combo = Checked<std::string>::refused(std::string(in.rule("combo").refusal));
  else
    made.combo = *combo;
  return made;
}

Checked<WaitFor> waitForOf(Reader& in) {
  // A null value to refer to when `for` is missing; it is neither "settled" nor an object, so it
  // falls through to the refusal at the end.
  static const Json none;
  const Json* given = in.member("for");
  const Json& asked = given ? *given : none;
  if (asked == "settled") return WaitFor{};
  if (asked.is_object()) {
    const Json* text = Reader::inner(&asked, "text");
    const Json* reference = Reader::inner(&asked, "ref");
    const Json* state = Reader::inner(&asked, "state");
    // A member of the wrong type counts as absent from here on: {"text": 5, "ref": "e3", "gone":
    // true} is still a wait for e3 to go. An empty string stays present, so {"text": "", "ref":
    // "e3", "gone": true} is refused.
    if (text && !text->is_string()) text = nullptr;
    if (reference && !reference->is_string()) reference = nullptr;
    if (state && !state->is_string()) state = nullptr;
    // Not dropped when it has another type or is false, so {"ref": "e3", "state": "checked",
    // "gone": false} matches no form and is refused.
    const Json* gone = Reader::inner(&asked, "gone");
    if (text && !text->get<std::string>().empty() && !reference)
      return WaitFor{WaitFor::Form::Text, text->get<std::string>(), {}, {}};
    if (reference && gone && *gone == true && !state && !text)
      return WaitFor{WaitFor::Form::Gone, {}, reference->get<std::string>(), {}};
    if (reference && state && !state->get<std::string>().empty() && !gone && !text)
      return WaitFor{WaitFor::Form::State, {}, reference->get<std::string>(), state->get<std::string>()};
  }
  return Checked<WaitFor>::refused(std::string(in.rule("for").refusal));
}

WaitRequest waitOf(Reader& in) {
  WaitRequest made;
  made.app = in.app();
  made.what = waitForOf(in);
  made.seconds = in.number("seconds");
  return made;
}

CursorRequest cursorOf(Reader& in) {
  CursorRequest made;
  // Uses no refusal, unlike other commands with an app: a missing one becomes the empty id, for
  // which there is an answer as well.
  made.app = in.stringOrEmpty("app");
  return made;
}

RecordStartRequest recordStartOf(Reader& in) {
  RecordStartRequest made;
  made.app = in.app();
  // Both numbers are brought into range, not refused: 3600 seconds become 600, and a missing `fps`
  // becomes 10.
  made.seconds = in.whole("seconds");
  made.fps = in.whole("fps");
  made.audio = in.flag("audio");
  return made;
}

RecordStopRequest recordStopOf(Reader& in) {
  RecordStopRequest made;
  made.recording = in.stringOrEmpty("recording");
  return made;
}

FramesRequest framesOf(Reader& in) {
  FramesRequest made;
  made.recording = in.stringOrEmpty("recording");
  made.count = in.whole("count");
  return made;
}

ClearRequest clearOf(Reader& in) {
  ClearRequest made;
  const std::string* what = in.string("what");
  // No word stands in for an unknown one, as the left button does for `click`, because a wrong
  // guess here would remove something.
  if (what && *what == "recordings")
    made.what = ClearRequest::What::Recordings;
  else if (what && *what == "cache")
    made.what = ClearRequest::What::Cache;
  else
    made.what = Checked<ClearRequest::What>::refused(std::string(in.rule("what").refusal));
  return made;
}

template <class Made>
auto parsed(const Json& params, std::string_view method, Made (*of)(Reader&)) {
  // The Reader lives only for this call, so the functions must copy what they keep into the struct
  // and not hold on to the Reader.
  Reader in(params, method);
  return of(in);
}
}  // namespace

OpenRequest openRequest(const Json& params) { return parsed(params, "open", openOf); }
WindowRequest windowRequest(const Json& params) { return parsed(params, "window", windowOf); }
ScreenshotRequest screenshotRequest(const Json& params) { return parsed(params, "screenshot", screenshotOf); }
// Written out because readOf needs the params as well and so does not fit the function type
// parsed() takes.
ReadRequest readRequest(const Json& params) {
  Reader in(params, "read");
  return readOf(in, params);
}
FindRequest findRequest(const Json& params) { return parsed(params, "find", findOf); }
ElementRequest locateRequest(const Json& params) { return parsed(params, "locate", elementOf); }
ElementRequest activateRequest(const Json& params) { return parsed(params, "activate", elementOf); }
FillRequest fillRequest(const Json& params) { return parsed(params, "fill", fillOf); }
ClickRequest clickRequest(const Json& params) { return parsed(params, "click", clickOf); }
MoveRequest moveRequest(const Json& params) { return parsed(params, "move", moveOf); }
DragRequest dragRequest(const Json& params) { return parsed(params, "drag", dragOf); }
ScrollRequest scrollRequest(const Json& params) { return parsed(params, "scroll", scrollOf); }
TypeRequest typeRequest(const Json& params) { return parsed(params, "type", typeOf); }
KeyRequest keyRequest(const Json& params) { return parsed(params, "key", keyOf); }
WaitRequest waitRequest(const Json& params) { return parsed(params, "wait", waitOf); }
CursorRequest cursorRequest(const Json& params) { return parsed(params, "cursor", cursorOf); }
RecordStartRequest recordStartRequest(const Json& params) { return parsed(params, "record_start", recordStartOf); }
RecordStopRequest recordStopRequest(const Json& params) { return parsed(params, "record_stop", recordStopOf); }
FramesRequest framesRequest(const Json& params) { return parsed(params, "frames", framesOf); }
ClearRequest clearRequest(const Json& params) { return parsed(params, "clear", clearOf); }

// Runs the parsing without input just to collect the names asked for. This works only while each
// function asks for all its parameters whatever the input, so a new one must not be read behind an
// early return or inside a branch that depends on another value.
std::vector<std::string_view> parsedParams(std::string_view method) {
  const Json none = Json::object();
  Reader in(none, method);
  // A new command with parameters needs a line here, or its list comes back empty as it does for
  // `hello` or `apps`, which match none of these.
  if (method == "open") openOf(in);
  if (method == "window") windowOf(in);
  if (method == "screenshot") screenshotOf(in);
  if (method == "read") readOf(in, none);
  if (method == "find") findOf(in);
  if (method == "locate" || method == "activate") elementOf(in);
  if (method == "fill") fillOf(in);
  if (method == "click") clickOf(in);
  if (method == "move") moveOf(in);
  if (method == "drag") dragOf(in);
  if (method == "scroll") scrollOf(in);
  if (method == "type") typeOf(in);
  if (method == "key") keyOf(in);
  if (method == "wait") waitOf(in);
  if (method == "cursor") cursorOf(in);
  if (method == "record_start") recordStartOf(in);
  if (method == "record_stop") recordStopOf(in);
  if (method == "frames") framesOf(in);
  if (method == "clear") clearOf(in);
  return in.asked;
}

}  // namespace qc
