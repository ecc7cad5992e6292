#pragma once
// Input in KWin sessions through KWin's fake input, kept for the helper's life. Fake input sends
// key numbers only, so a character types through the key of the session's own keyboard map that
// gives it (with Shift or the third level's modifier when it sits there); the caller types the
// others another way.
//
// KWin offers fake input only to programs it trusts (kwin_trust.h): the first connection that is
// turned away writes the helper's desktop file and connects again.
//
// Threading: one thread at a time (the events port's caller).

#include <cstdint>
#include <memory>
#include <optional>

#include "fake-input-client-protocol.h"
#include "platform/linux/wayland/compositor_events.h"
#include "platform/linux/wayland/keymaps.h"
#include "platform/linux/wayland/wl_client.h"
#include "platform/linux/wayland/wl_handles.h"

namespace qc {

class KwinInput : public CompositorInput {
 public:
  // Throws Failure("the event could not be made: …") when KWin does not let the helper in.
  KwinInput();
  ~KwinInput() override;

  void moveTo(double x, double y) override;
  void button(uint32_t evdevButton, bool down) override;
  void wheel(int32_t dy, int32_t dx) override;
  // KWin keeps the modifier state from the keys it is given.
  void modifier(uint32_t evdevKey, bool down) override { key(evdevKey, down); }
  void key(uint32_t evdevKey, bool down);
  // The keys that type `keysym` in the session's map; nothing when the map has no key for it.
  std::optional<KeyStroke> strokeFor(uint32_t keysym);
  // Types one stroke: its modifiers down, the key, its modifiers up.
  void type(const KeyStroke& stroke);
  // The key holding the third level's modifier (0 when the map has none).
  uint32_t altGrKey();

 private:
  void connect();
  const KeyFinder& keys();

  std::unique_ptr<WlClient> client_;
  WlPtr<org_kde_kwin_fake_input, org_kde_kwin_fake_input_destroy> input_;  // goes before the connection
  std::unique_ptr<KeyFinder> keys_;
};

}  // namespace qc
