#include "menu/menu.h"

#include <exception>

#include "base/clock.h"
#include "capture/capturing.h"
#include "menu/icon.h"
#include "platform/platform.h"
#include "process/globals.h"
#include "route/route.h"
#include "server/serve.h"
#include "protocol/sessions.h"

namespace qc {

namespace {
constexpr double SIGN_SECONDS = 1.0;
}  // namespace

StatusLook statusLook(const std::string& name, bool paused, bool capturing, StatusIcon icon) {
  StatusLook look;
  look.icon = std::move(icon);
  // Paused wins over capturing in the description; the tooltip tells of a capture either way.
  look.description = paused ? name + ", paused" : capturing ? name + ", capturing a window" : name;
  look.tooltip = capturing ? name + " is capturing a window" : name;
  if (capturing) look.tint = "red";
  look.disabled = paused;
  return look;
}

void Menu::launch() {
  try {
    serve();
  } catch (const std::exception& error) {
    // A Failure's what() is its message; any other error gives its own description.
    ui().alert(Alert{error.what(), "", {}, false});
    ui().quit();
    return;
  }
  item_ = ui().statusItem();
  item_->menu([this] { return currentMenu(); });
  showLook();
  ui().every(SIGN_SECONDS, [this] { followCapture(); });
  Route::shared().resume();
}

void Menu::showLook() {
  if (!item_) return;
  item_->show(statusLook(NAME, paused, capturing_, statusIcon(BUNDLE)));
}

void Menu::followCapture() {
  bool on = now() < capturingUntil.load();
  if (on == capturing_) return;
  capturing_ = on;
  showLook();
}

}  // namespace qc
