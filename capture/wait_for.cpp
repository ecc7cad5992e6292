/*
 * Polls a window until a condition holds or the deadline passes. waitFor turns the request's form
 * into one look function and calls it in a loop; a Look with an answer ends the wait, while the
 * text of the last one without an answer goes into the time-out failure. The checks for text, gone
 * and state each run inside a single step and keep nothing between looks. Settling compares each
 * look with the one before, so one instance has to serve the whole wait.
 */
#include "capture/wait_for.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "access/attributes.h"
#include "access/describe.h"
#include "access/find.h"
#include "access/references.h"
#include "access/search.h"
#include "base/clock.h"
#include "base/failure.h"
#include "base/unicode.h"
#include "capture/screenshot.h"
#include "platform/platform.h"
#include "base/json_value.h"

namespace qc {

namespace {
// One look at the window: the answer once what is waited for is seen, else what was seen instead.
struct Look {
  std::optional<Json> answer;
  std::string seen;
};

std::string called(const Looked& seen) {
  return seen.name.empty() ? seen.role.said : seen.role.said + " \"" + seen.name + "\"";
}

// The first match that is showing is the answer. Matches that are all out of sight keep the wait
// going, and the first of them is named in the message.
Look showsText(const Target& window, const std::string& text) {
  Wanted wanted;
  wanted.text = folded(text);
  std::vector<Looked> found = matches(window, wanted);
  auto shows = std::find_if(found.begin(), found.end(), [](const Looked& seen) { return seen.showing; });
  if (shows != found.end()) return {describe(shows->element, window, shows->role, shows->name), {}};
  if (found.empty()) return {std::nullopt, "nothing in the window holds \"" + text + "\""};
  return {std::nullopt, "\"" + text + "\" is only in what is not showing (" + called(found.front()) + ")"};
}

// Gone covers two cases: the reference no longer yields an element, or the element exists but its
// frame does not meet the window's.
Look gone(const Target& window, const std::string& reference) {
  std::optional<Element> element = held(reference, window);
  Json answer = {{"ref", reference}, {"gone", true}};
  if (!element) return {answer, {}};
  Role found = role(*element);
  Looked seen{*element, found, name(*element, found.said), frame(*element), false};
  if (!meets(seen.box, window.frame)) return {answer, {}};
  return {std::nullopt, reference + " (" + called(seen) + ") still shows"};
}

// A lost element fails at once instead of being waited for. The state must equal one of the
// element's words exactly.
Look hasState(const Target& window, const std::string& reference, const std::string& state) {
  std::optional<Element> element = held(reference, window);
  if (!element) fail(reference + " is no longer in the window; read it again");
  Role found = role(*element);
  std::string named = name(*element, found.said);
  std::vector<std::string> words = states(*element, found.said);
  if (std::find(words.begin(), words.end(), state) != words.end())
    return {describe(*element, window, found, named), {}};
  std::string had;
  for (const std::string& word : words) had += (had.empty() ? "\"" : ", \"") + word + "\"";
  Looked seen{*element, found, named, std::nullopt, false};
  return {std::nullopt,
          reference + " (" + called(seen) + ") " + (had.empty() ? "has no state" : "has the states " + had)};
}

// Settling: the window's picture stayed the same, and its application sent no change events, for
// SETTLED_SECONDS.
class Settling {
 public:
  // Finds the window and reads the event count in a step, then takes the picture outside it, so a
  // slow capture does not hold up other agents.
  Look look(const Steps& steps, const AppId& app) {
    struct Seen {
      std::optional<uint64_t> events;  // heard from the app so far, where the backend hears them
      std::optional<ShareableWindow> window;
      double width = 0, height = 0;
    };
    Seen seen = step(steps, [&] {
      machine().refresh();
      Target window = target(app);
      Seen made;
      made.events = accessibility().changeEvents(window.app);
      made.width = window.frame.width;
      made.height = window.frame.height;
      // Without the capture permission, or off the screen, the events alone tell.
      if (capture().allowed()) try {
          made.window = capturable(window, "pictured");
        } catch (const Failure&) {
        }
      return made;
    });
    std::optional<size_t> picture;
    // A failed capture leaves `picture` empty. Two empty looks in a row compare equal, so the
    // events alone decide; going from a picture to none counts as a change.
    if (seen.window) try {
        Picture taken = capture().picture(*seen.window, static_cast<int32_t>(std::round(seen.width)),
                                          static_cast<int32_t>(std::round(seen.height)));
        picture = std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(taken.rgba.data()), taken.rgba.size()));
      } catch (const std::exception&) {
      }
    const double at = now();
    std::string changed;
    // The first look has nothing to compare with and only starts the clock.
    if (!looks_) {
      since_ = at;
    } else if (seen.events != events_) {
      changed = "change events arrived";
    } else if (picture != picture_) {
      changed = "its picture changed";
    }
    if (!changed.empty()) {
      since_ = at;
      lastChange_ = changed;
    }
    ++looks_;
    events_ = seen.events;
    picture_ = picture;
    // `since_` is the time of the last look that differed: a change noticed at 0.2 s puts the
    // answer off until at least 0.5 s.
    if (looks_ > 1 && at - since_ >= SETTLED_SECONDS)
      return {Json{{"width", points(wholePoints(seen.width))}, {"height", points(wholePoints(seen.height))}}, {}};
    return {std::nullopt, "the window was still changing (" +
                              (lastChange_.empty() ? std::string("it was looked at too briefly") : lastChange_) + ")"};
  }

 private:
  int looks_ = 0;
  double since_ = 0;
  // Empty when the backend hears no events; empty equals empty, so that is no change.
  std::optional<uint64_t> events_;
  std::optional<size_t> picture_;
  std::string lastChange_;
};

std::string secondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", seconds);
  return std::string(buffer) + (seconds == 1 ? " second" : " seconds");
}
}  // namespace

Json waitFor(const WaitRequest& request, const Steps& steps) {
  const WaitFor& asked = *request.what;
  std::function<Look()> look;
  Settling settling;
  // Wraps a check in a step that refreshes and finds the target anew for every look. `check` is
  // copied because the returned function outlives this call.
  auto window = [&](auto check) {
    return [&request, &steps, check] {
      return step(steps, [&] {
        machine().refresh();
        return check(target(request.app));
      });
    };
  };
  switch (asked.form) {
    case WaitFor::Form::Settled:
      look = [&] { return settling.look(steps, request.app); };
      break;
    case WaitFor::Form::Text:
      look = window([&asked](const Target& found) { return showsText(found, asked.text); });
      break;
    case WaitFor::Form::Gone:
      look = window([&asked](const Target& found) { return gone(found, asked.ref); });
      break;
    case WaitFor::Form::State:
      look = window([&asked](const Target& found) { return hasState(found, asked.ref, asked.state); });
      break;
  }

  const double seconds = request.seconds;
  const double deadline = now() + seconds;
  while (true) {
    Look seen = look();
    if (seen.answer) return std::move(*seen.answer);
    // Tested after the look, so even a wait of 0 seconds looks once.
    if (now() >= deadline) fail("still waiting after " + secondsText(seconds) + ": " + seen.seen);
    // The last sleep is cut to the time left: with 0.25 s and instant looks, they fall at about 0,
    // 0.1, 0.2 and 0.25 s.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(LOOK_EVERY, std::max(0.0, deadline - now()))));
  }
}

}  // namespace qc
