// The status item: its look in every state, its icon, the one-second sign of a capture, and what a
// failed start shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/clock.h"
#include "base/unix_socket.h"
#include "capture/capturing.h"
#include "menu/icon.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "process/globals.h"
#include "protocol/sessions.h"
#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace {
// The desktop UI as a record: the test's thread plays the main thread.
struct Shown {
  std::optional<StatusLook> look;
  bool made = false;
  std::vector<double> timers;
  std::vector<std::function<void()>> ticks;
  std::vector<Alert> alerts;
  bool quit = false;
};

class RecordedUi : public DesktopUi {
 public:
  explicit RecordedUi(Shown& shown) : shown_(shown) {}
  void run(std::function<void()> launched, std::function<void()>) override { launched(); }
  void quit() override { shown_.quit = true; }
  void every(double seconds, std::function<void()> tick) override {
    shown_.timers.push_back(seconds);
    shown_.ticks.push_back(std::move(tick));
  }
  std::unique_ptr<StatusItem> statusItem() override {
    shown_.made = true;
    struct Item : StatusItem {
      explicit Item(Shown& shown) : shown(shown) {}
      void show(const StatusLook& look) override { shown.look = look; }
      void menu(std::function<std::vector<MenuItem>()>) override {}
      Shown& shown;
    };
    return std::make_unique<Item>(shown_);
  }
  size_t alert(const Alert& alert) override {
    shown_.alerts.push_back(alert);
    return 0;
  }
  std::optional<std::string> pickFolder() override { return std::nullopt; }

 private:
  Shown& shown_;
};

// Globals as main sets them for a bundle named "Helper" in a temporary home.
class StatusItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NAME = STORE = "Helper";
    SUPPORT = desk.support();
    SOCKET = desk.socket();
    BUNDLE = bundleOf(desk.bundle.executable);
    paused = false;
    capturingUntil = DISTANT_PAST;
  }
  void recorded() {
    auto made = makeSimPlatform(desk.desktopFile());
    made->ui = std::make_unique<RecordedUi>(shown);
    usePlatform(std::move(made));
  }
  void tick() {
    for (auto& each : shown.ticks) each();
  }
  Desk desk;
  Shown shown;
};

const uint8_t* pixel(const Picture& picture, int x, int y) {
  return &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
}
}  // namespace

TEST_F(StatusItemTest, LooksInEveryStateOfPauseAndCapture) {
  recorded();
  Menu menu;
  ui().run([&] { menu.launch(); }, nullptr);
  ASSERT_TRUE(shown.look);
  EXPECT_EQ(shown.timers, std::vector<double>{1.0});  // followCapture() every second

  struct Case {
    bool paused, capturing;
    std::string description, tooltip;
    std::optional<std::string> tint;
  } cases[] = {
      {false, false, "Helper", "Helper", std::nullopt},
      {false, true, "Helper, capturing a window", "Helper is capturing a window", "red"},
      {true, false, "Helper, paused", "Helper", std::nullopt},
      {true, true, "Helper, paused", "Helper is capturing a window", "red"},
      {false, false, "Helper", "Helper", std::nullopt},
  };
  for (const auto& c : cases) {
    paused = c.paused;
    capturingUntil = c.capturing ? now() + 60 : now() - 1;
    tick();
    menu.showLook();  // as the pause action does
    EXPECT_EQ(shown.look->description, c.description);
    EXPECT_EQ(shown.look->tooltip, c.tooltip);
    EXPECT_EQ(shown.look->tint, c.tint);
    EXPECT_EQ(shown.look->disabled, c.paused);
  }
}

TEST_F(StatusItemTest, SignRedrawsOnlyWhenTheIndicatorChanges) {
  recorded();
  Menu menu;
  ui().run([&] { menu.launch(); }, nullptr);
  shown.look.reset();
  tick();
  EXPECT_FALSE(shown.look);  // nothing changed, nothing redrawn
  capturingUntil = now() + 60;
  tick();
  ASSERT_TRUE(shown.look);
  EXPECT_EQ(shown.look->tint, "red");
  shown.look.reset();
  tick();
  EXPECT_FALSE(shown.look);
  capturingUntil = now();  // a date that has come is over
  tick();
  ASSERT_TRUE(shown.look);
  EXPECT_EQ(shown.look->tint, std::nullopt);
}

TEST_F(StatusItemTest, TheIconIsTheBundlesMenubarPngOrElseTheDrawnSquare) {
  recorded();
  Menu menu;
  ui().run([&] { menu.launch(); }, nullptr);
  ASSERT_TRUE(shown.look);
  EXPECT_EQ(shown.look->icon.png, "");
  const Picture& drawn = shown.look->icon.drawn;
  ASSERT_EQ(drawn.width, ICON_POINTS * ICON_SCALE);
  ASSERT_EQ(drawn.height, ICON_POINTS * ICON_SCALE);
  // At two pixels a point: the square spans pixels 4 to 31, the hollow 7 to 17 across and 7 to 28
  // down, leaving a 1.5-point border on the left, top and bottom and a solid right half.
  struct Spot {
    int x, y;
    uint8_t alpha;
  } spots[] = {{3, 18, 0},    {4, 18, 255},  {6, 18, 255},  {7, 18, 0},   {17, 18, 0},  {18, 18, 255},
               {31, 18, 255}, {32, 18, 0},   {10, 3, 0},    {10, 4, 255}, {10, 6, 255}, {10, 7, 0},
               {10, 28, 0},   {10, 29, 255}, {10, 31, 255}, {10, 32, 0},  {24, 10, 255}};
  for (const auto& spot : spots) {
    const uint8_t* rgba = pixel(drawn, spot.x, spot.y);
    EXPECT_EQ(rgba[3], spot.alpha) << spot.x << "," << spot.y;
    EXPECT_EQ(rgba[0] | rgba[1] | rgba[2], 0);  // black: the desktop colours the template
  }
  // At one pixel a point the hollow's edge at 3.5 points covers half a pixel.
  EXPECT_EQ(pixel(drawnIcon(1), 3, 9)[3], 128);

  // A file named menubar.png that is not a PNG is passed over; a PNG is used.
  std::string resource = desk.bundle.path + "/Contents/Resources/menubar.png";
  writeFile(resource, "not a picture");
  menu.showLook();
  EXPECT_EQ(shown.look->icon.png, "");
  writeFile(resource, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x12\0\0\0\x12\x08\x06\0\0\0", 29));
  menu.showLook();
  EXPECT_EQ(shown.look->icon.png, resource);
  EXPECT_TRUE(shown.look->icon.drawn.rgba.empty());
}

TEST_F(StatusItemTest, AFailedStartShowsTheMessageAndQuitsWithoutAStatusItem) {
  recorded();
  std::filesystem::create_directories(SUPPORT);
  Fd other = listenUnix(SOCKET, 1);  // another instance answers there
  ASSERT_TRUE(other);
  Menu menu;
  ui().run([&] { menu.launch(); }, nullptr);
  ASSERT_EQ(shown.alerts.size(), 1u);
  EXPECT_EQ(shown.alerts[0].message, "Helper is already running");
  EXPECT_TRUE(shown.alerts[0].buttons.empty());  // the alert's single default button
  EXPECT_TRUE(shown.quit);
  EXPECT_FALSE(shown.made);
  EXPECT_TRUE(shown.timers.empty());
  // Quitting an instance that never served leaves the other one's socket alone.
  menu.quit();
  EXPECT_TRUE(std::filesystem::exists(SOCKET));
}

// The real simulated bar and its real one-second timer, with the indicator's date moved here as the
// screenshot and recording commands move it.
TEST_F(StatusItemTest, TheBarTurnsRedWhileCapturingUntilLiesAheadAndBackOnceItPassed) {
  usePlatform(makeSimPlatform(desk.desktopFile()));
  Menu menu;
  std::thread main([&] { ui().run([&] { menu.launch(); }, [&] { menu.quit(); }); });
  auto status = [&] { return desk.bar({{"do", "status"}}); };
  Json idle = {{"description", "Helper"}, {"tooltip", "Helper"}, {"tint", nullptr}, {"disabled", false}};
  Json red = {{"description", "Helper, capturing a window"},
              {"tooltip", "Helper is capturing a window"},
              {"tint", "red"},
              {"disabled", false}};
  EXPECT_TRUE(eventually([&] { return status() == idle; }));

  capturingUntil = now() + 3;
  EXPECT_TRUE(eventually([&] { return status() == red; }));
  // It goes off by itself once the date has passed.
  EXPECT_TRUE(eventually([&] { return status() == idle; }));
  EXPECT_GE(now(), capturingUntil.load());

  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  main.join();
  EXPECT_FALSE(std::filesystem::exists(SOCKET));
}

}  // namespace qc
