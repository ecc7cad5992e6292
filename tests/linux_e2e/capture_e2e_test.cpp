// Pictures and recordings of a real GTK 3 window on a private headless desktop, through the
// helper's standard input and output.

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/headless.h"
#include "tests/support/helper_session.h"
#include "tests/support/media.h"
#include "tests/support/sound_server.h"
#include "base/json_value.h"

namespace qc {

namespace {
const Json FACTORY = {{"app", "gtk3-widget-factory"}};

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// A connection of the test's own to the desktop's display.
class Display {
 public:
  explicit Display(const std::string& name) : c_(xcb_connect(name.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Display() { xcb_disconnect(c_); }

  // The viewable top-level window of process `pid`: its place and size.
  std::optional<xcb_get_geometry_reply_t> windowOf(int pid) {
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      Reply<xcb_get_property_reply_t> owner(
          xcb_get_property_reply(c_, xcb_get_property(c_, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
      Reply<xcb_get_window_attributes_reply_t> a(
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr));
      if (!owner || xcb_get_property_value_length(owner.get()) != 4 || !a || a->map_state != XCB_MAP_STATE_VIEWABLE)
        continue;
      if (*static_cast<uint32_t*>(xcb_get_property_value(owner.get())) != uint32_t(pid)) continue;
      Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr));
      if (g) return *g;
    }
    return std::nullopt;
  }

  // The top-level window's _GTK_FRAME_EXTENTS (left, right, top, bottom): the shadow its toolkit
  // draws around it inside its X window; nothing when it has none (yet).
  std::optional<std::array<uint32_t, 4>> frameExtents(int pid) {
    const xcb_atom_t extents = atom("_GTK_FRAME_EXTENTS");
    for (xcb_window_t window : placedAs(pid)) {
      Reply<xcb_get_property_reply_t> value(
          xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
      if (!value || xcb_get_property_value_length(value.get()) != 16) continue;
      std::array<uint32_t, 4> found;
      std::memcpy(found.data(), xcb_get_property_value(value.get()), sizeof found);
      return found;
    }
    return std::nullopt;
  }

  // Whether a window manager runs (it names its window on the root, _NET_SUPPORTING_WM_CHECK).
  bool managed() {
    Reply<xcb_get_property_reply_t> value(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    return value && xcb_get_property_value_length(value.get()) == 4;
  }

  // Gives the top-level window of process `pid` a new size, as a window manager would.
  void resize(int pid, int width, int height) {
    for (xcb_window_t window : placedAs(pid)) {
      const uint32_t size[] = {uint32_t(width), uint32_t(height)};
      xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    }
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

  // A plain window of one colour over the given box, above everything, shown at once.
  void cover(int x, int y, int width, int height, uint32_t pixel) {
    xcb_window_t window = xcb_generate_id(c_);
    const uint32_t values[] = {pixel, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, window);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> got(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
    return got ? got->atom : 0;
  }

  // The root's children placed as the top-level window of process `pid` is.
  std::vector<xcb_window_t> placedAs(int pid) {
    std::vector<xcb_window_t> found;
    auto window = windowOf(pid);
    if (!window) return found;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr));
      if (g && g->x == window->x && g->y == window->y && g->width == window->width && g->height == window->height)
        found.push_back(children[i]);
    }
    return found;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

size_t colours(const DecodedPicture& picture) {
  std::set<uint32_t> seen;
  for (uint32_t y = 0; y < picture.height; y += 2)
    for (uint32_t x = 0; x < picture.width; x += 2) seen.insert(picture.rgb(x, y));
  return seen.size();
}

double share(const DecodedPicture& picture, uint32_t rgb) {
  size_t hits = 0;
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) hits += picture.rgb(x, y) == rgb;
  return double(hits) / (double(picture.width) * picture.height);
}

// A private desktop with an application on it (the widget factory unless named) and the helper.
class OnDesktop : public ::testing::Test {
 protected:
  void begin(const std::vector<std::string>& program = {}, const Environment& extra = {}) {
    desktop_ = std::make_unique<HeadlessDesktop>(program);
    Environment env = desktop_->environment();
    env["HOME"] = home_.path();
    for (const auto& [name, value] : extra) env[name] = value;
    helper_ = std::make_unique<HelperSession>(env);
    display_ = std::make_unique<Display>(env.at("DISPLAY"));
  }

  Json ask(const std::string& method, const Json& params) { return helper_->reply(method, params); }
  Json result(const std::string& method, const Json& params) { return helper_->result(method, params); }
  DecodedPicture decoded(const Json& object) {
    auto picture = decodePicture(object.value("data", ""));
    EXPECT_TRUE(picture) << object.dump().substr(0, 200);
    return picture.value_or(DecodedPicture{});
  }

  // Records the widget factory for about two seconds, with its sound, and answers record_stop's reply.
  Json recordTwoSecondsWithSound() {
    Json started = result("record_start", {{"app", "gtk3-widget-factory"}, {"seconds", 30}, {"audio", true}});
    const std::string name = started.value("recording", "");
    EXPECT_FALSE(name.empty()) << started.dump();
    // The recording's length is the point here, not a wait for something to happen.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return result("record_stop", {{"recording", name}});
  }

  TempDir home_;
  std::unique_ptr<HeadlessDesktop> desktop_;
  std::unique_ptr<HelperSession> helper_;
  std::unique_ptr<Display> display_;
};

class Pictures : public OnDesktop {
 protected:
  void SetUp() override { begin(); }
};

TEST_F(Pictures, AWindowGivenAnotherSizeIsFoundAnew) {
  Json before = result("window", FACTORY);
  const int width = before.value("width", 0) + 120, height = before.value("height", 0) + 60;
  display_->resize(desktop_->appPid(), width, height);
  // What was found of the window is not kept once it has changed.
  Json after = Json::object();
  for (int tries = 0; tries < 500 && after.value("width", 0) != width; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = result("window", FACTORY);
  }
  EXPECT_EQ(after.value("width", 0), width);
  EXPECT_EQ(after.value("height", 0), height);
  DecodedPicture whole = decoded(result("screenshot", FACTORY));
  EXPECT_EQ(int(whole.width), width);
  EXPECT_EQ(int(whole.height), height);
}

TEST_F(Pictures, TheWindowIsPicturedAtItsSizeAndARegionIsEnlarged) {
  auto window = display_->windowOf(desktop_->appPid());
  ASSERT_TRUE(window);
  DecodedPicture whole = decoded(result("screenshot", FACTORY));
  EXPECT_EQ(whole.width, window->width);
  EXPECT_EQ(whole.height, window->height);
  EXPECT_GT(colours(whole), 100u);
  EXPECT_EQ(whole.rgba[3], 255);  // opaque

  Json zoomed = result("screenshot", {{"app", "gtk3-widget-factory"},
                                      {"region", {{"x", 10}, {"y", 10}, {"width", 100}, {"height", 60}}}});
  EXPECT_EQ(zoomed.value("name", ""), "zoom.png");
  DecodedPicture part = decoded(zoomed);
  EXPECT_EQ(part.width, 400u);
  EXPECT_EQ(part.height, 240u);
  EXPECT_GT(colours(part), 10u);
}

// The widget factory animates (a spinner): a little painting must not pass for the repaint of the
// whole window, which on a busy machine comes later.
TEST_F(Pictures, ACoveredWindowIsPicturedAsItself) {
  auto window = display_->windowOf(desktop_->appPid());
  ASSERT_TRUE(window);
  // Magenta over all of it before it was ever pictured: what was hidden must be painted again.
  display_->cover(window->x - 5, window->y - 5, window->width + 10, window->height + 10, 0xFF00FF);
  DecodedPicture covered = decoded(result("screenshot", FACTORY));
  EXPECT_EQ(covered.width, window->width);
  EXPECT_LT(share(covered, 0xFF00FF), 0.001);
  EXPECT_LT(share(covered, 0x000000), 0.2);
  EXPECT_GT(colours(covered), 100u);
}

#ifdef QC_GTK_FIXTURE
// Under a window manager that composites (mutter on X11), a GTK 3 window with a header bar draws
// its shadow inside its X window and its toolkit counts the shadow in the window's box: the window
// is the part inside, and its picture shows that part at one pixel per point.
TEST_F(OnDesktop, UnderACompositorAWindowIsWithoutTheShadowItDraws) {
  begin();
  Environment env = desktop_->environment();
  env["HOME"] = home_.path();
  Child manager({"mutter", "--x11", "--replace"}, env);
  for (int looks = 0; looks < 300 && !display_->managed(); ++looks)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(display_->managed()) << "mutter did not start";
  // Started once mutter manages the screen, the form draws a shadow.
  Child form({QC_GTK_FIXTURE, "--form"}, env);
  std::optional<std::array<uint32_t, 4>> shadow;
  for (int looks = 0; looks < 300 && !shadow; ++looks) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shadow = display_->frameExtents(form.pid());
  }
  ASSERT_TRUE(shadow) << "the form drew no shadow under mutter";
  auto outer = display_->windowOf(form.pid());
  ASSERT_TRUE(outer);
  const auto [left, right, top, bottom] = *shadow;
  ASSERT_GT(left + right + top + bottom, 0u);
  const Json FORM = {{"app", "gtk_fixture"}};
  Json window = result("window", FORM);
  EXPECT_EQ(window.value("width", 0u), outer->width - left - right) << window.dump();
  EXPECT_EQ(window.value("height", 0u), outer->height - top - bottom) << window.dump();
  DecodedPicture picture = decoded(result("screenshot", FORM));
  EXPECT_EQ(picture.width, window.value("width", 0u));
  EXPECT_EQ(picture.height, window.value("height", 0u));
  // The window proper from edge to edge: no shadow, which pictures dark.
  for (uint32_t x : {0u, picture.width - 1}) EXPECT_GT(picture.rgb(x, picture.height / 2) & 0xFF, 0x80u) << x;
}
#endif

TEST_F(Pictures, TwoSecondsOfTheWindowAreRecordedToH264) {
  auto window = display_->windowOf(desktop_->appPid());
  ASSERT_TRUE(window);
  const auto began = std::chrono::steady_clock::now();
  Json started = result("record_start", {{"app", "gtk3-widget-factory"}, {"seconds", 30}});
  const std::string name = started.value("recording", "");
  ASSERT_FALSE(name.empty()) << started.dump();
  EXPECT_EQ(started["width"], window->width / 2 * 2);
  EXPECT_EQ(started["height"], window->height / 2 * 2);
  // The recording's length is the point here, not a wait for something to happen.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Json stopped = result("record_stop", {{"recording", name}});
  // A busy machine may wake the test or answer late: the recording lies within the start's
  // request and the stop's reply.
  const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_TRUE(stopped.contains("path")) << stopped.dump();

  auto file = probeMedia(stopped["path"].get<std::string>());
  ASSERT_TRUE(file);
  const Track* video = file->find("h264");
  ASSERT_TRUE(video);
  EXPECT_EQ(video->width, window->width / 2 * 2);
  EXPECT_EQ(video->height, window->height / 2 * 2);
  EXPECT_GT(file->seconds, 1.7);
  EXPECT_LT(file->seconds, recorded + 1) << recorded;
  EXPECT_GT(video->frames, 1);

  Json taken = result("frames", {{"recording", name}, {"count", 3}});
  ASSERT_EQ(taken["frames"].size(), 3u);
  for (const Json& frame : taken["frames"]) {
    DecodedPicture picture = decoded(frame);
    EXPECT_EQ(picture.width, window->width / 2 * 2);
    EXPECT_GT(colours(picture), 50u);
  }
}

// Killed at any moment, from its first second on, a recording plays up to about then.
TEST_F(OnDesktop, ARecordingKilledAtAnyMomentPlaysUpToAboutThen) {
  for (int seconds : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(seconds) + " s");
    TempDir cache;
    begin({}, {{"XDG_CACHE_HOME", cache.path()}});
    Json started = result("record_start", {{"app", "gtk3-widget-factory"}, {"seconds", 30}});
    const std::string name = started.value("recording", "");
    ASSERT_FALSE(name.empty()) << started.dump();
    const auto began = std::chrono::steady_clock::now();
    // The recording's length is the point here, not a wait for something to happen.
    std::this_thread::sleep_until(began + std::chrono::seconds(seconds));
    ::kill(helper_->pid(), SIGKILL);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    helper_->wait();
    helper_.reset();
    std::string file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.path()))
      if (entry.path().filename() == name + ".mp4") file = entry.path().string();
    ASSERT_FALSE(file.empty()) << "no file for " << name;
    auto seen = decodeVideo(file);
    ASSERT_TRUE(seen) << "the file does not play (" << std::filesystem::file_size(file) << " bytes)";
    EXPECT_GT(seen->pictures, 0);
    EXPECT_NEAR(seen->seconds, recorded, 1.5);
    display_.reset();
    desktop_.reset();
  }
}

// The application plays noise through a sound server of the test's own, from a process it started.
TEST_F(OnDesktop, TheAppsSoundIsRecordedBesideItsPictures) {
  TempDir sound;
  const std::string socket = sound.file("native");
  SoundServer server(socket);
  begin({"sh", "-c", SoundServer::noiseCommand(socket) + " & exec gtk3-widget-factory"},
        {{"PULSE_SERVER", SoundServer::address(socket)}});

  Json stopped = recordTwoSecondsWithSound();
  ASSERT_TRUE(stopped.contains("path")) << stopped.dump();
  EXPECT_FALSE(stopped.contains("note")) << stopped.dump();
  auto file = probeMedia(stopped["path"].get<std::string>());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->find("h264"));
  const Track* track = file->find("aac");
  ASSERT_TRUE(track);
  EXPECT_EQ(track->sampleRate, 48000);
  EXPECT_EQ(track->channels, 2);
  auto heard = decodeSound(stopped["path"].get<std::string>());
  ASSERT_TRUE(heard);
  EXPECT_GT(heard->loudness, 0.1);
  // The sound runs with the pictures, not for a moment of them.
  EXPECT_GT(heard->seconds, file->seconds / 2) << "of " << file->seconds;
}

TEST_F(OnDesktop, SoundNeedsAServerAndOnlyTheAppsOwnIsTaken) {
  TempDir sound;
  const std::string socket = sound.file("native");
  begin({}, {{"PULSE_SERVER", SoundServer::address(socket)}});

  Json refused = ask("record_start", {{"app", "gtk3-widget-factory"}, {"seconds", 5}, {"audio", true}});
  EXPECT_EQ(refused.value("error", ""),
            "the recording could not be started: no sound server answers on this desktop; start PulseAudio or "
            "PipeWire, or record without audio");
  // With a server, another program plays and the app does not: none of that is the app's sound.
  // (The refused start left nothing registered: the same app is recorded again at once.)
  SoundServer server(socket);
  Child other({"sh", "-c", "exec " + SoundServer::noiseCommand(socket)});
  Json stopped = recordTwoSecondsWithSound();
  ASSERT_TRUE(stopped.contains("path")) << stopped.dump();
  EXPECT_EQ(stopped.value("note", ""), "the app played no sound while it was recorded, so the recording is silent");
  auto heard = decodeSound(stopped["path"].get<std::string>());
  EXPECT_LT(heard ? heard->loudness : 0, 0.001);
}
}  // namespace

}  // namespace qc
