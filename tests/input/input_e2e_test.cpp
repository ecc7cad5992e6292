// The mouse and keyboard commands through the built executable on a simulated desktop, the events
// they post compared line by line with what the desktop's events file received.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/helper_session.h"
#include "base/json_value.h"

namespace qc {

namespace {
// A window whose top-left corner is at (100, 50) on the screen, 400 × 300 points.
const char* const DESKTOP = R"({"events": "EVENTS", "running": [
  {"id": "com.example.a", "name": "Alpha", "pid": 501, "main": 0,
   "windows": [{"id": "w", "AXRole": "AXWindow", "AXPosition": [100, 50], "AXSize": [400, 300]}]}]})";

// Builds the line that one mouse event leaves in the events file. `x`, `y` and `flags` are text,
// so a caller states the exact spelling it expects, such as "110.0" and not "110". The position is
// on the screen: the window's corner (100, 50) is already added.
std::string mouse(int event, const char* x, const char* y, int button, const char* flags, int clicks) {
  return R"({"pid": 501, "type": "mouse", "event": )" + std::to_string(event) + R"(, "x": )" + x + R"(, "y": )" + y +
         R"(, "button": )" + std::to_string(button) + R"(, "flags": )" + flags + R"(, "clicks": )" +
         std::to_string(clicks) + "}";
}

// The vertical amount comes before the horizontal one, in the parameters as in the line, and both
// are the posted values, whose sign is opposite to the request's.
std::string scroll(const char* x, const char* y, const char* dy, const char* dx, const char* flags = "0") {
  return std::string(R"({"pid": 501, "type": "scroll", "x": )") + x + R"(, "y": )" + y + R"(, "dy": )" + dy +
         R"(, "dx": )" + dx + R"(, "flags": )" + flags + "}";
}

// A key known by its code goes down and then up with the same flags on both. These lines have no
// "text" member, which is what tells `press(0)` from `typed`.
std::vector<std::string> press(int code, const char* flags = "0") {
  std::string start = R"({"pid": 501, "type": "key", "code": )" + std::to_string(code);
  return {start + R"(, "down": true, "flags": )" + flags + "}", start + R"(, "down": false, "flags": )" + flags + "}"};
}

// Text without a key of its own is posted as code 0 with no flags, the same text on the down and
// the up. `text` goes into the line as it stands, so quotes and control characters must already be
// escaped as JSON.
std::vector<std::string> typed(const std::string& text) {
  std::string start = R"({"pid": 501, "type": "key", "code": 0, "down": )";
  return {start + R"(true, "flags": 0, "text": ")" + text + "\"}",
          start + R"(false, "flags": 0, "text": ")" + text + "\"}"};
}

// Joins expected events in order, so that a row can read `typed("ab") + press(36) + typed("cd")`.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One request with its expected answer and events, run by `check`. Empty `params` sends "app"
// alone, and empty `events` demands that nothing was posted.
struct Case {
  std::string method;
  std::string params;  // members after "app"
  std::string answer;  // "null", or the error message as JSON writes it
  std::vector<std::string> events;
};

// Each test has its own directory and helper process. `helper` is declared after `dir`, so it is
// destroyed first, while the directory is still there.
class Input : public ::testing::Test {
 protected:
  void SetUp() override { start(DESKTOP); }
  // Writes the desktop file before launching the helper that is pointed at it. A test may call it
  // again to replace the helper that `SetUp` started. `desktop` must contain the word EVENTS
  // somewhere: without it `find` gives npos and `replace` throws.
  void start(std::string desktop) {
    desktop.replace(desktop.find("EVENTS"), 6, dir.file("events"));
    writeFile(dir.file("desktop.json"), desktop);
    helper = std::make_unique<HelperSession>(
        Environment{{"QUORVANE_CONTROL_DESKTOP", dir.file("desktop.json")}, {"HOME", dir.path()}});
  }
  // The reply's "result" or "error", and takes the events posted since the last call.
  std::string ask(const std::string& method, const std::string& params) {
    // The request is put together as raw text, so the rows can send wrong types and extreme
    // numbers exactly as written. The comma is added only when there are members to follow "app".
    std::string reply = helper->ask(R"({"id":1,"method":")" + method + R"(","params":{"app":"com.example.a")" +
                                    (params.empty() ? "" : "," + params) + "}}");
    if (reply == R"({"id":1,"result":null})") return "null";
    const std::string error = R"({"id":1,"error":")";
    // Cuts the prefix and the closing quote and brace: `{"id":1,"error":"x"}` has 20 characters,
    // less 17 and 2 leaves `x`. Escapes inside the message stay as JSON wrote them, which is why
    // expected answers contain `\"`. A reply of any other shape is returned whole, so a failed
    // comparison shows it.
    if (reply.rfind(error, 0) == 0 && reply.size() > error.size() + 2)
      return reply.substr(error.size(), reply.size() - error.size() - 2);
    return reply;
  }
  // Reads the events file and deletes it, so each call gives only what was posted since the one
  // before. This relies on the helper opening the file by its path again for later events: one
  // kept open would go on receiving lines after its name was gone.
  std::vector<std::string> posted() {
    std::string text = readFile(dir.file("events"));
    ::unlink(dir.file("events").c_str());
    std::vector<std::string> lines;
    // A newline at the end adds no empty line: for "a\nb\n" `start` goes 0, 2, 4 and stops at the
    // size. A last line without a newline is still taken.
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  // The events are read as soon as the reply is in, so the helper must have written them before it
  // answers. They are taken after every row, refused ones too, so that nothing spills into the
  // next row's comparison.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(ask(c.method, c.params), c.answer) << c.method << " " << c.params;
      EXPECT_EQ(posted(), c.events) << c.method << " " << c.params;
    }
  }
  TempDir dir;
  std::unique_ptr<HelperSession> helper;
};

// The flags of cmd and shift together: 1048576, as the `Cmd + S` row has it alone, plus 131072.
const char* const CMD_SHIFT = "1179648";
}  // namespace

// The first comparison spells its lines out in full, which pins the format without relying on
// `mouse`; the table after it uses the shorter form.
TEST_F(Input, ClickPostsAMoveThenDownAndUpForEachClick) {
  EXPECT_EQ(ask("click", R"("at":{"x":10,"y":10},"count":2)"), "null");
  EXPECT_EQ(
      posted(),
      (std::vector<std::string>{
          R"({"pid": 501, "type": "mouse", "event": 5, "x": 110.0, "y": 60.0, "button": 0, "flags": 0, "clicks": 1})",
          R"({"pid": 501, "type": "mouse", "event": 1, "x": 110.0, "y": 60.0, "button": 0, "flags": 0, "clicks": 1})",
          R"({"pid": 501, "type": "mouse", "event": 2, "x": 110.0, "y": 60.0, "button": 0, "flags": 0, "clicks": 1})",
          R"({"pid": 501, "type": "mouse", "event": 1, "x": 110.0, "y": 60.0, "button": 0, "flags": 0, "clicks": 2})",
          R"({"pid": 501, "type": "mouse", "event": 2, "x": 110.0, "y": 60.0, "button": 0, "flags": 0, "clicks": 2})",
      }));
  // The window's corner plus `where`: 100 + 10.5 and 50 + 20.25. The flags come last here, unlike
  // in `mouse`, so that most rows can omit them.
  auto at = [](int event, int button, int clicks, const char* flags = "0") {
    return mouse(event, "110.5", "70.25", button, flags, clicks);
  };
  const std::string where = R"("at":{"x":10.5,"y":20.25})";
  // The count is held between 1 and 3: 7 and 1e300 give three down and up pairs, 0 and -1e300 give
  // one, and so does a count that is not a number. A button that is not exactly "right" or
  // "middle" acts as the left one. An unknown modifier is refused before even the move is posted.
  check({
      {"click",
       where + R"(,"count":7)",
       {"null"},
       {at(5, 0, 1), at(1, 0, 1), at(2, 0, 1), at(1, 0, 2), at(2, 0, 2), at(1, 0, 3), at(2, 0, 3)}},
      {"click", where + R"(,"count":0)", "null", {at(5, 0, 1), at(1, 0, 1), at(2, 0, 1)}},
      {"click",
       where + R"(,"count":1e300)",
       "null",
       {at(5, 0, 1), at(1, 0, 1), at(2, 0, 1), at(1, 0, 2), at(2, 0, 2), at(1, 0, 3), at(2, 0, 3)}},
      {"click", where + R"(,"count":-1e300)", "null", {at(5, 0, 1), at(1, 0, 1), at(2, 0, 1)}},
      {"click", where + R"(,"count":"2")", "null", {at(5, 0, 1), at(1, 0, 1), at(2, 0, 1)}},
      {"click", where + R"(,"button":"right")", "null", {at(5, 1, 1), at(3, 1, 1), at(4, 1, 1)}},
      {"click", where + R"(,"button":"middle")", "null", {at(5, 2, 1), at(25, 2, 1), at(26, 2, 1)}},
      {"click", where + R"(,"button":"Right")", "null", {at(5, 0, 1), at(1, 0, 1), at(2, 0, 1)}},
      {"click", where + R"(,"button":2)", "null", {at(5, 0, 1), at(1, 0, 1), at(2, 0, 1)}},
      // Modifier words in any case; a lone string or a list holding a number holds nothing.
      {"click",
       where + R"(,"modifiers":["Cmd","SHIFT"])",
       "null",
       {at(5, 0, 1, CMD_SHIFT), at(1, 0, 1, CMD_SHIFT), at(2, 0, 1, CMD_SHIFT)}},
      {"click", where + R"(,"modifiers":"cmd")", "null", {at(5, 0, 1), at(1, 0, 1), at(2, 0, 1)}},
      {"click", where + R"(,"modifiers":["cmd",5])", "null", {at(5, 0, 1), at(1, 0, 1), at(2, 0, 1)}},
      {"click", where + R"(,"modifiers":["cmd","Hyper"])", R"(\"Hyper\" is not a key that can be held)", {}},
  });
}

// The left and top edges belong to the window, the right and bottom ones do not: 399.9 is accepted
// in a width of 400, and 400 is refused.
TEST_F(Input, PositionsInsideTheWindowOnlyAndNothingPostedOnAnyRefusal) {
  // The double nearest to 1e300 written out as a whole number, since the message prints every
  // digit.
  const std::string huge =
      "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704443832"
      "8838781769425232353604305756447921847867069828483872009265758037378302337947880900593689532349707999450811190389"
      "67640880074652742780142494579258788820056842838115669472196386865459400540160";
  // The check uses the exact position but the message drops the fraction towards zero, so y = -0.4
  // is refused as 0. A move ignores its modifiers and posts flags 0. A drag's end is checked
  // before its start is pressed, so a refusal leaves no button down.
  check({
      {"move", R"("to":{"x":0,"y":0})", "null", {mouse(5, "100.0", "50.0", 0, "0", 1)}},
      {"move", R"("to":{"x":399.9,"y":299.9},"modifiers":["cmd"])", "null", {mouse(5, "499.9", "349.9", 0, "0", 1)}},
      {"move", R"("to":{"x":400,"y":0})", "[400, 0] is outside the window", {}},
      {"move", R"("to":{"x":0,"y":300})", "[0, 300] is outside the window", {}},
      {"move", R"("to":{"x":10.7,"y":-0.4})", "[10, 0] is outside the window", {}},
      {"move", R"("to":{"x":-10.7,"y":5})", "[-10, 5] is outside the window", {}},
      {"move", R"("to":{"x":1e300,"y":-1e300})", "[" + huge + ", -" + huge + "] is outside the window", {}},
      // Coordinates are doubles: the largest 64-bit integer becomes 2^63, just past what it can hold.
      {"move",
       R"("to":{"x":9223372036854775807,"y":-9223372036854775808})",
       "[9223372036854775808, -9223372036854775808] is outside the window",
       {}},
      {"move", "", "a position is { x, y } in pixels of the window", {}},
      {"move", R"("to":[1,2])", "a position is { x, y } in pixels of the window", {}},
      {"move", R"("to":{"x":"1","y":2})", "a position is { x, y } in pixels of the window", {}},
      {"move", R"("to":{"x":true,"y":2})", "a position is { x, y } in pixels of the window", {}},
      {"click", R"("at":{"x":400,"y":0},"modifiers":["cmd"])", "[400, 0] is outside the window", {}},
      {"drag", R"("from":{"x":1,"y":1},"to":{"x":1,"y":301})", "[1, 301] is outside the window", {}},
      {"drag",
       R"("from":{"x":1,"y":1},"to":{"x":2,"y":2},"modifiers":["fn"])",
       R"(\"fn\" is not a key that can be held)",
       {}},
      {"scroll", R"("by":{"dy":1})", "a position is { x, y } in pixels of the window", {}},
      {"scroll",
       R"("at":{"x":1,"y":1},"by":{"dy":1},"modifiers":["cmd","hyper"])",
       R"(\"hyper\" is not a key that can be held)",
       {}},
  });
  // The target is resolved before anything else is looked at.
  EXPECT_EQ(helper->ask(R"({"id":1,"method":"click","params":{"app":"com.example.b"}})"),
            R"({"id":1,"error":"com.example.b is not running; open it first"})");
}

// From (110, 60) to (210, 100) on the screen the midpoint is (160, 80). Unlike a click, a drag
// posts no move first; it posts a drag event at the end point before the release there, and the
// modifier's flags are on all four events.
TEST_F(Input, DragGoesDownAtTheStartThroughTheMidpointAndUpAtTheEnd) {
  check({
      {"drag",
       R"("from":{"x":10,"y":10},"to":{"x":110,"y":50},"modifiers":["alt"])",
       "null",
       {mouse(1, "110.0", "60.0", 0, "524288", 1), mouse(6, "160.0", "80.0", 0, "524288", 1),
        mouse(6, "210.0", "100.0", 0, "524288", 1), mouse(2, "210.0", "100.0", 0, "524288", 1)}},
  });
}

// Fractions are dropped before the sign is turned: 2.9 becomes 2 and is posted as -2. An amount
// that is missing or not a number counts as 0, and the event is still posted.
TEST_F(Input, ScrollTurnsTheWheelsAgainstWholeLines) {
  const std::string at = R"("at":{"x":1,"y":2})";
  check({
      {"scroll", at + R"(,"by":{"dy":3})", "null", {scroll("101.0", "52.0", "-3", "0")}},
      {"scroll",
       at + R"(,"by":{"dy":2.9,"dx":-2.9},"modifiers":["ctrl"])",
       "null",
       {scroll("101.0", "52.0", "-2", "2", "262144")}},
      {"scroll", at + R"(,"by":{"dy":"3","dx":null})", "null", {scroll("101.0", "52.0", "0", "0")}},
      {"scroll", at + R"(,"by":[3,4])", "null", {scroll("101.0", "52.0", "0", "0")}},
      {"scroll", at, "null", {scroll("101.0", "52.0", "0", "0")}},
      // Past what a wheel value holds, the amount is limited; the most negative line count too,
      // since its negation would not fit.
      {"scroll",
       at + R"(,"by":{"dy":1e20,"dx":-1e20})",
       "null",
       {scroll("101.0", "52.0", "-2147483647", "2147483647")}},
      {"scroll",
       at + R"(,"by":{"dy":-2147483648,"dx":2147483647})",
       "null",
       {scroll("101.0", "52.0", "2147483647", "-2147483647")}},
  });
}

// A character with a key code is pressed with its flags; another single character is typed as
// text, but only with no modifier or with shift. Letter case comes from shift alone: "A" is
// pressed without it, and "É" is typed as "é". In "shift++" the last plus is the key. A refusal
// quotes the key in lower case and the combination as it was sent.
TEST_F(Input, KeyPressesKnownKeysAndTypesSingleCharacters) {
  check({
      {"key", R"("combo":"cmd+shift+z")", "null", press(6, CMD_SHIFT)},
      {"key", R"("combo":" Cmd + S ")", "null", press(1, "1048576")},
      {"key", R"("combo":"Return")", "null", press(36)},
      {"key", R"("combo":"A")", "null", press(0)},
      {"key", R"("combo":"+")", "null", typed("+")},
      {"key", R"("combo":"shift++")", "null", typed("+")},
      {"key", R"("combo":"cmd++")", R"(\"+\" in \"cmd++\" is not a key this helper knows)", {}},
      {"key", R"("combo":"shift+é")", "null", typed("É")},
      {"key", R"("combo":"É")", "null", typed("é")},
      // One character as a person sees it, though two code points.
      {"key", "\"combo\":\"shift+e\\u0301\"", "null", typed("E\u0301")},
      {"key", R"("combo":"ctrl+é")", R"(\"é\" in \"ctrl+é\" is not a key this helper knows)", {}},
      {"key", R"("combo":"shift+Page Up")", R"(\"page up\" in \"shift+Page Up\" is not a key this helper knows)", {}},
      {"key", R"("combo":"Hyper+a")", R"(\"hyper\" is not a key that can be held)", {}},
      {"key", R"("combo":"   ")", "`combo` is the key to press", {}},
      {"key", R"("combo":"")", "`combo` is the key to press", {}},
      {"key", R"("combo":["a"])", "`combo` is the key to press", {}},
      {"key", "", "`combo` is the key to press", {}},
  });
}

// A piece holds at most 16 UTF-16 units, so 40 characters go as 16, 16 and 8. "\r\n", "\r" and
// "\n" each give one Return, while a tab stays in the text. Empty text is accepted and posts
// nothing, unlike an empty `combo`.
TEST_F(Input, TypeSendsLinesInPiecesWithReturnBetween) {
  const std::string forty(40, 'x');
  // Leaves room for one unit in the first piece, where the emoji needs two.
  const std::string fifteen(15, 'a');
  check({
      {"type", R"("text":")" + forty + "\"", "null",
       typed(forty.substr(0, 16)) + typed(forty.substr(16, 16)) + typed(forty.substr(32))},
      {"type", R"("text":"ab\r\ncd")", "null", typed("ab") + press(36) + typed("cd")},
      {"type", R"("text":"ab\rcd\n")", "null", typed("ab") + press(36) + typed("cd") + press(36)},
      {"type", R"("text":"\n\n")", "null", press(36) + press(36)},
      {"type", R"("text":"")", "null", {}},
      // The emoji's two units would be the 16th and 17th: it goes whole into the next piece.
      {"type", R"("text":")" + fifteen + "😀b\"", "null", typed(fifteen) + typed("😀b")},
      {"type", R"("text":"say \"hi\"\t")", "null", typed(R"(say \"hi\"\t)")},
      {"type", R"("text":5)", "`text` is what to type", {}},
      {"type", "", "`text` is what to type", {}},
  });
}

TEST_F(Input, WithoutAnEventsFileNothingIsWrittenAndAnUnwritableOneFails) {
  // No "events" member here; the word EVENTS stands under an unused name because `start` must find
  // it to replace it.
  start(R"({"running": [{"id": "com.example.a", "pid": 501, "main": 0,
             "windows": [{"AXPosition": [0, 0], "AXSize": [10, 10]}]}], "unused": "EVENTS"})");
  EXPECT_EQ(ask("key", R"("combo":"a")"), "null");
  EXPECT_EQ(posted(), std::vector<std::string>{});

  ::mkdir(dir.file("events").c_str(), 0700);
  // A directory now has the events file's name, so opening it for writing fails whatever the
  // user's permissions, and the command has to report that instead of answering null.
  start(DESKTOP);
  EXPECT_EQ(ask("key", R"("combo":"a")"), "the event could not be made");
  ::rmdir(dir.file("events").c_str());
}

}  // namespace qc
