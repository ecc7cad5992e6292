/*
 * Turns mouse, scroll and key events into JSON lines appended to the file the simulated desktop
 * names. The input methods build an object and hand it through write to recordEvent, which formats
 * and appends it. The file is opened afresh for each event, so no descriptor is kept between
 * calls.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"
#include "base/unicode.h"
#include "platform/sim/sim_ports.h"
#include "base/failure.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Members separated by ", " and ": ", numbers as JSON writes them (a whole double keeps its ".0").
std::string line(const Json& event) {
  std::string text = "{";
  for (auto member = event.begin(); member != event.end(); ++member) {
    if (member != event.begin()) text += ", ";
    // Invalid UTF-8 in a value is replaced instead of raising an error, so odd text still gives a
    // line.
    text += Json(member.key()).dump() + ": " + member.value().dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return text + "}\n";
}
}  // namespace

void SimEvents::write(const Json& event) { recordEvent(*desktop_, event); }

void recordEvent(SimDesktop& desktop, const Json& event) {
  // The path is copied out and the desktop's lock released here, so the file work below does not
  // hold up other users of the world.
  auto path = desktop.with([](SimWorld& world) { return world.events; });
  if (!path) return;
  std::string text = line(event);
  Fd file(::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!file) fail("the event could not be made");
  // One write keeps a line whole; a short write on a regular file is finished off.
  for (size_t done = 0; done < text.size();) {
    ssize_t wrote = ::write(file.get(), text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) fail("the event could not be made");
    done += static_cast<size_t>(wrote);
  }
}

void SimEvents::mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags,
                      int64_t clicks) {
  write({{"pid", pid},
         {"type", "mouse"},
         {"event", static_cast<int32_t>(type)},
         {"x", x},
         {"y", y},
         {"button", button},
         {"flags", flags},
         {"clicks", clicks}});
}

void SimEvents::scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) {
  write({{"pid", pid}, {"type", "scroll"}, {"x", x}, {"y", y}, {"dy", dy}, {"dx", dx}, {"flags", flags}});
}

void SimEvents::key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) {
  Json event{{"pid", pid}, {"type", "key"}, {"code", code}, {"down", down}, {"flags", flags}};
  // Text is left out when empty, so a reader of the file must treat "text" as optional.
  if (!text.empty()) event["text"] = utf8(text);
  write(event);
}

}  // namespace qc
