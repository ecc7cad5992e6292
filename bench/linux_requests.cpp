// Requests that name a window against `hello`, on a private headless desktop with the GTK widget
// factory, handled as the helper handles each line it reads (what it knows of the desktop brought
// up to date first), timed in turn in one run.
// Skips with a line saying so when no headless desktop can be started.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <memory>

#include "bench/support/desktop.h"
#include "bench/support/measure.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "protocol/handle.h"

using namespace qc;

int main() {
  Desktop desktop("--app");
  if (!desktop.ok()) {
    std::printf(
        "skipped: no headless desktop could be started (Xvfb, D-Bus, AT-SPI and gtk3-widget-factory are needed)\n");
    return 0;
  }
  usePlatform(makeLinuxPlatform(std::make_shared<LinuxDesktop>()));
  const std::string window = R"({"id":1,"method":"window","params":{"app":"gtk3-widget-factory"}})";
  const std::string hello = R"({"id":2,"method":"hello","params":{}})";
  const std::string screenshot = R"({"id":3,"method":"screenshot","params":{"app":"gtk3-widget-factory"}})";
  // The application answers once it has shown its window.
  for (int tries = 0; handle(window, nullptr)->find("\"result\"") == std::string::npos; ++tries) {
    if (tries == 500) {
      std::printf("the widget factory's window was not found: %s\n", handle(window, nullptr)->c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto run = [](const std::string& line) { return [&line] { (void)handle(line, nullptr); }; };
  auto [windowed, greeted] = interleaved(run(window), run(hello));
  report("window (the widget factory)", windowed, "hello", greeted);
  auto [pictured, found] = interleaved(run(screenshot), run(window), 3, 1.0);
  report("screenshot (the widget factory)", pictured, "window", found);
  usePlatform(nullptr);
}
