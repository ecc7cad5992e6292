#include "platform/linux/wayland/compositor_events.h"

#include <chrono>
#include <thread>

#include "platform/linux/wayland/compositor_input.h"

namespace qc {

namespace {
// The least time between making the devices and their first event, for an application that does
// not answer on the accessibility bus (and for the compositor's own setting up of a device).
constexpr auto DEVICES_SETTLE = std::chrono::milliseconds(150);
// A turn of an application's main loop that takes longer is a hung application: go on.
constexpr double TURN_SECONDS = 2;

// One turn of the application's main loop: a question its accessibility code answers there.
void awaitTurn(LinuxDesktop& desktop, const std::string& bus) {
  desktop.bus.call(Ref{bus, ROOT_PATH}, "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), "(v)", TURN_SECONDS);
}
}  // namespace

CompositorInput& CompositorEvents::input(int32_t pid) {
  if (input_) return *input_;
  auto made = std::chrono::steady_clock::now();
  auto devices = makeInput();
  if (std::string bus = pid > 0 ? desktop_->busOf(pid) : std::string(); !bus.empty()) {
    awaitTurn(*desktop_, bus);
    awaitTurn(*desktop_, bus);
  }
  std::this_thread::sleep_until(made + DEVICES_SETTLE);
  input_ = std::move(devices);
  return *input_;
}

void CompositorEvents::modifiers(int32_t pid, EventFlags flags, bool down) {
  for (uint32_t key : modifierKeys(flags)) input(pid).modifier(key, down);
}

void CompositorEvents::mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags,
                             int64_t) {
  std::lock_guard hold(lock_);
  PointerStep step = pointerStep(type, button);
  modifiers(pid, flags, true);
  input(pid).moveTo(x, y);
  if (step.press || step.release) input(pid).button(step.button, step.press);
  modifiers(pid, flags, false);
}

void CompositorEvents::scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) {
  std::lock_guard hold(lock_);
  modifiers(pid, flags, true);
  input(pid).moveTo(x, y);
  input(pid).wheel(wheelSteps(dy), wheelSteps(dx));
  modifiers(pid, flags, false);
}

}  // namespace qc
