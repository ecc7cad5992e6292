#include "platform/linux/linux_ui.h"

#include <cstdio>

namespace {
class KeptStatusItem : public StatusItem {
 public:
  void show(const StatusLook& look) override { look_ = look; }
  void menu(std::function<std::vector<MenuItem>()> build) override { build_ = std::move(build); }

 private:
  StatusLook look_;
  std::function<std::vector<MenuItem>()> build_;
};
}  // namespace

void LinuxUi::run(std::function<void()> launched, std::function<void()>) {
  loop_.post(std::move(launched));
  loop_.run();
}

std::unique_ptr<StatusItem> LinuxUi::statusItem() {
  std::fprintf(stderr, "the tray icon is not built yet on this desktop; agents are still served on the socket\n");
  return std::make_unique<KeptStatusItem>();
}

size_t LinuxUi::alert(const Alert& alert) {
  std::fprintf(stderr, "%s\n", alert.message.c_str());
  if (!alert.informative.empty()) std::fprintf(stderr, "%s\n", alert.informative.c_str());
  // Nobody can choose: the last button, the one that changes nothing where there are several.
  return alert.buttons.empty() ? 0 : alert.buttons.size() - 1;
}
