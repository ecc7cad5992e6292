#pragma once
// Pictures of X windows independent of what covers them. Each window asked for is redirected off
// the screen (automatically: the server still shows it as before) and its own pixmap is read,
// through shared memory where the server allows it. A connection of its own, so that a recording's
// thread never waits for the ports' shared one; redirections last as long as it does.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/av.h"
#include "platform/capture.h"

namespace qc {

class XPictures {
 public:
  // Connects to the display named by DISPLAY; fails with the system's message when none answers.
  XPictures();
  ~XPictures();
  XPictures(const XPictures&) = delete;
  XPictures& operator=(const XPictures&) = delete;

  // The window's content (the application's own window, without a manager's frame, and without
  // the margins a toolkit draws around it) at width × height pixels: as the server keeps them (BGRX) when they are
  // 32-bit words in that order and the window has that size, else converted to RGBA. Throws "the window could not be
  // captured: …" when it is gone or cannot be read.
  Picture picture(xcb_window_t window, int32_t width, int32_t height, const Margins& margins = {});
  // The same picture lent, not copied: the pixels stay this object's (the shared memory the server
  // wrote them into, or a picture kept for converting), good until the next call.
  PictureView lend(xcb_window_t window, int32_t width, int32_t height, const Margins& margins = {});
  // Whether the window's content is what the last picture of it showed: nothing has been drawn in
  // it since (as the Damage extension reports), and it is still shown at the same size. False on
  // any doubt: the first call for a window, no Damage extension, a window gone or resized. Each
  // false answer starts the following anew, so it is to be followed by a picture.
  bool unchanged(xcb_window_t window);
  // Whether the display has gone away from this connection.
  bool broken() const { return xcb_connection_has_error(connection_) != 0; }

 private:
  struct Raw {
    const uint8_t* pixels = nullptr;  // rows of 32-bit pixels, with room to spare after them
    int32_t width = 0, height = 0;
  };
  // The window's pixels as read, in the server's layout and the size it shows.
  Raw grab(xcb_window_t window, int32_t width, int32_t height, const Margins& margins);
  // Whether pixels read are handed over as they are, rather than converted to RGBA at the size asked.
  bool asKept(const Raw& raw, int32_t width, int32_t height) const;
  void convert(const Raw& raw, Picture& into);
  xcb_window_t topOf(xcb_window_t window);
  void redirect(xcb_window_t top, xcb_window_t window);
  bool covered(xcb_window_t top);
  class Painted;
  void awaitRepaint(Painted& painted);
  Raw read(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height);
  bool readShared(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height);
  void dropShared();
  void noteDrawn(const xcb_generic_event_t* event);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  uint16_t screenWidth_ = 0, screenHeight_ = 0;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;  // how the server lays out a 24- or 32-bit pixel
  bool composite_ = false, damage_ = false;
  uint8_t damageEvent_ = 0;
  std::set<xcb_window_t> redirected_;

  // What unchanged() follows: drawing in one window's top window since the last false answer.
  xcb_window_t watched_ = 0;
  uint32_t watch_ = 0;  // the Damage object, 0 when none
  bool drawn_ = false;
  // The last picture's window and its size.
  xcb_window_t pictured_ = 0;
  uint16_t picturedWidth_ = 0, picturedHeight_ = 0;

  // The shared memory segment the server writes into, kept between pictures.
  bool shmUsable_ = false;
  int shmId_ = -1;
  uint8_t* shmAddress_ = nullptr;
  size_t shmSize_ = 0;
  uint32_t shmSegment_ = 0;
  std::vector<uint8_t> copy_;  // a GetImage answer, with room to spare for the converter
  Picture converted_;          // what lend() hands over when the pixels need converting

  ScaleContext scaler_;
};

}  // namespace qc
