/*
 * Finds a process's window in two passes and then measures it. One list from topWindows() serves
 * both as the candidates and as the evidence for which windows belong together, and the chosen
 * window stays a pointer into that list. Candidates are scored by how badly they fit, so the
 * lowest score wins. Only then is the server asked for the client's own place, and the margins are
 * worked out from that result.
 */
#include "platform/linux/x11/x_window_of.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace qc {

namespace {
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// How far apart two boxes are: in place and size, or in size only.
double distance(const Rect& a, const Rect& b, bool sizeOnly) {
  double size = std::abs(a.width - b.width) + std::abs(a.height - b.height);
  return sizeOnly ? size : size + std::abs(a.x - b.x) + std::abs(a.y - b.y);
}
}  // namespace

bool belongsTo(const TopWindow& window, int32_t pid, const std::vector<TopWindow>& all) {
  // Without this, a process number of zero or less would match every window recorded with the same
  // number.
  if (pid <= 0) return false;
  if (window.pid == pid) return true;
  for (const TopWindow& other : all) {
    if (other.pid != pid) continue;
    // The leader has to be set before it is compared, or two windows that both lack one would
    // count as related; the empty GTK id below is ruled out for the same reason.
    if (window.leader && window.leader == other.leader) return true;
    if (!window.gtkApplicationId.empty() && window.gtkApplicationId == other.gtkApplicationId) return true;
  }
  return false;
}

std::optional<SystemWindow> xWindowOf(XDisplay& display, const WindowWanted& wanted) {
  xcb_connection_t* c = display.connection();
  if (!c) return std::nullopt;
  std::vector<TopWindow> tops = display.topWindows();
  const TopWindow* best = nullptr;
  double bestScore = 0;
  for (const TopWindow& top : tops) {
    if (!top.viewable || top.overrideRedirect || !belongsTo(top, wanted.pid, tops)) continue;
    // A differing title or kind weighs more than any difference of place.
    double score = distance(top.box, wanted.frame, wanted.relative);
    // The right title with the wrong kind, 30 units off, scores 1000030 and still beats a
    // perfectly placed window with the wrong title at 10000000.
    if (!wanted.title.empty() && top.title != wanted.title) score += 1e7;
    if (top.dialog != wanted.dialog) score += 1e6;
    // Later windows are higher in the stack: a tie goes to the one on top.
    if (!best || score <= bestScore) best = &top, bestScore = score;
  }
  if (!best) return std::nullopt;

  SystemWindow found;
  found.id = best->client;
  found.pid = best->pid;
  found.dialog = best->dialog;
  found.outer = best->box;
  found.title = best->title;
  if (best->client != best->frame) {
    // Inside a window manager's frame: the client's own place on the screen.
    auto placeAsked = xcb_translate_coordinates(c, best->client, display.root(), 0, 0);
    // Both requests go out before either reply is awaited, which saves a round trip. If either
    // reply fails, the frame's box set above stands.
    auto sizeAsked = xcb_get_geometry(c, best->client);
    std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> place(
        xcb_translate_coordinates_reply(c, placeAsked, nullptr));
    std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> size(xcb_get_geometry_reply(c, sizeAsked, nullptr));
    if (place && size)
      found.outer = Rect{double(place->dst_x), double(place->dst_y), double(size->width), double(size->height)};
  }
  if (best->frameExtents) {
    const auto& e = *best->frameExtents;
    found.margins = {double(e[0]), double(e[1]), double(e[2]), double(e[3])};
  } else if (wanted.relative) {
    // An 813 by 650 window wanted as 800 by 600 leaves 13 and 50, giving margins of 6, 7, 25 and
    // 25. Unless it is larger both ways, no border is assumed.
    const double wide = found.outer.width - wanted.frame.width, high = found.outer.height - wanted.frame.height;
    if (wide > 0 && high > 0)
      found.margins = {std::floor(wide / 2), std::ceil(wide / 2), std::floor(high / 2), std::ceil(high / 2)};
  }
  // Margins that leave less than one unit of content are dropped altogether, not trimmed.
  const Rect inside = found.content();
  if (inside.width < 1 || inside.height < 1) found.margins = {};
  return found;
}

}  // namespace qc
