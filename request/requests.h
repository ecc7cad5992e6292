#pragma once
// Each command's parameters as plain values, one struct per command, parsed once from a request's
// params by request/parse.h after the rows of request/commands.h. No JSON here: the subsystems
// take these.
//
// A parameter that cannot be used is a Checked value holding its refusal: the command fails with it
// where it first uses the parameter, after what it looks at before (most commands find the target
// window first), so that the first failing check still decides the reply.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/failure.h"

namespace qc {

// A parameter's value, or the sentence refusing it.
template <class T>
class Checked {
 public:
  Checked() : held_(std::in_place_index<1>) {}
  Checked(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  static Checked refused(std::string why) {
    Checked made;
    made.held_.template emplace<1>(std::move(why));
    return made;
  }

  bool ok() const { return held_.index() == 0; }
  // The value; fails with the refusal when there is none.
  const T& operator*() const {
    if (!ok()) fail(std::get<1>(held_));
    return std::get<0>(held_);
  }
  const T* operator->() const { return &**this; }

 private:
  std::variant<T, std::string> held_;
};

// In window points from the window's top-left corner.
struct Position {
  double x = 0, y = 0;
};

struct Region {
  double x = 0, y = 0, width = 0, height = 0;
};

// `find`'s text and role.
struct Wanted {
  std::string text;                 // case-folded; empty: any text
  std::optional<std::string> role;  // a role word
  std::string said;                 // the text as the agent gave it, for sentences
};

// What `wait` waits for.
struct WaitFor {
  enum class Form { Settled, Text, Gone, State };
  Form form = Form::Settled;
  std::string text;   // Text
  std::string ref;    // Gone and State
  std::string state;  // State
};

// The app of a window command: its id, refused when missing or empty.
using AppId = Checked<std::string>;

struct OpenRequest {
  std::optional<std::string> app;
};

struct WindowRequest {
  AppId app;
};

struct ScreenshotRequest {
  AppId app;
  bool regionGiven = false;      // any "region" member, usable or not: the picture is then called a zoom
  std::optional<Region> region;  // usable: four numbers, width and height at least 1
};

struct ReadRequest {
  enum class Filter { None, Interactive, Visible };
  AppId app;
  Filter filter = Filter::None;
  std::optional<double> depth;  // whole levels
  bool rooted = false;          // any "ref" member
  std::optional<std::string> ref;
  bool changes = false;
  std::string form;  // what tells reads apart for `changes`: the filter, depth and ref as given
};

struct FindRequest {
  AppId app;
  Checked<Wanted> wanted;
  int32_t limit = 20;
};

// locate and activate.
struct ElementRequest {
  AppId app;
  Checked<std::string> ref;
};

struct FillRequest {
  AppId app;
  Checked<std::string> ref;
  Checked<std::string> value;
};

struct ClickRequest {
  enum class Button { Left, Right, Middle };
  AppId app;
  Checked<Position> at;
  Button button = Button::Left;
  int32_t count = 1;
  std::vector<std::string> modifiers;
};

struct MoveRequest {
  AppId app;
  Checked<Position> to;
};

struct DragRequest {
  AppId app;
  Checked<Position> from;
  Checked<Position> to;
  std::vector<std::string> modifiers;
};

struct ScrollRequest {
  AppId app;
  Checked<Position> at;
  int32_t dx = 0, dy = 0;  // whole lines
  std::vector<std::string> modifiers;
};

struct TypeRequest {
  AppId app;
  Checked<std::string> text;
};

struct KeyRequest {
  AppId app;
  Checked<std::string> combo;
};

struct WaitRequest {
  AppId app;
  Checked<WaitFor> what;
  double seconds = 5;
};

struct CursorRequest {
  std::string app;  // empty when not given
};

struct RecordStartRequest {
  AppId app;
  int32_t seconds = 60;
  int32_t fps = 10;
  bool audio = false;
};

struct RecordStopRequest {
  std::string recording;  // empty when not given
};

struct FramesRequest {
  std::string recording;  // empty when not given
  int32_t count = 4;
};

struct ClearRequest {
  enum class What { Recordings, Cache };
  Checked<What> what;
};

}  // namespace qc
