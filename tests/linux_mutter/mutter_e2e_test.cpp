// The helper on a private headless GNOME Wayland session (mutter, PipeWire, WirePlumber), through
// its standard input and output: a GTK 3 application (the widget factory) and a GTK 4 one (GNOME
// Calculator), both native Wayland clients, and an X11 one on the session's Xwayland. One session serves the whole
// program: it takes long to start, so the program runs as one test (tests/CMakeLists.txt) and its tests run in order.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/headless.h"
#include "tests/support/media.h"
#include "base/json_value.h"

namespace qc {

namespace {
const Json NONE = Json::object();
const Json FACTORY = {{"app", "gtk3-widget-factory"}};
const Json CALCULATOR = {{"app", "org.gnome.Calculator"}};

Json with(Json params, const Json& more) {
  for (auto& [key, value] : more.items()) params[key] = value;
  return params;
}

void flatten(const Json& entries, std::vector<Json>& into) {
  for (const Json& entry : entries) {
    into.push_back(entry);
    if (entry.contains("children")) flatten(entry["children"], into);
  }
}

std::vector<Json> entriesOf(const Json& answer) {
  std::vector<Json> all;
  if (answer.is_array()) flatten(answer, all);
  return all;
}

bool hasState(const Json& entry, const std::string& state) {
  if (!entry.contains("states")) return false;
  for (const Json& s : entry["states"])
    if (s == state) return true;
  return false;
}

std::optional<Json> first(const std::vector<Json>& all, const std::function<bool(const Json&)>& matches) {
  for (const Json& entry : all)
    if (matches(entry)) return entry;
  return std::nullopt;
}

std::optional<Json> byRef(const std::vector<Json>& all, const std::string& ref) {
  return first(all, [&](const Json& e) { return e.value("ref", "") == ref; });
}

Json centre(const Json& entry) {
  const Json& box = entry["box"];
  return {{"x", box["x"].get<double>() + box["width"].get<double>() / 2},
          {"y", box["y"].get<double>() + box["height"].get<double>() / 2}};
}

size_t colours(const DecodedPicture& picture) {
  std::set<uint32_t> seen;
  for (uint32_t y = 0; y < picture.height; y += 2)
    for (uint32_t x = 0; x < picture.width; x += 2) seen.insert(picture.rgb(x, y));
  return seen.size();
}

class OnMutter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = new HeadlessDesktop({}, "mutter");
    home_ = new TempDir();
    Environment env = desktop_->environment();
    env["HOME"] = home_->path();
    helper_ = new Child({helperPath(), "--stdio"}, env);
  }
  static void TearDownTestSuite() {
    delete helper_;
    helper_ = nullptr;
    delete desktop_;
    desktop_ = nullptr;
    delete home_;
    home_ = nullptr;
  }

  static Json ask(Child& helper, const std::string& method, const Json& params) {
    Json request = {{"id", ++asked_}, {"method", method}, {"params", params}};
    std::string line = helper.ask(request.dump(), 60);
    EXPECT_FALSE(line.empty()) << "no reply to " << request.dump();
    return Json::parse(line.empty() ? "{}" : line);
  }
  static Json result(const std::string& method, const Json& params = NONE) {
    Json reply = ask(*helper_, method, params);
    EXPECT_FALSE(reply.contains("error")) << method << " " << params.dump() << ": " << reply.dump();
    return reply.value("result", Json());
  }
  static Json until(const std::function<Json()>& asking, const std::function<bool(const Json&)>& holds,
                    int seconds = 15) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Json got = asking();
    while (!holds(got) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      got = asking();
    }
    return got;
  }
  // The entry `ref` of app's fresh reading, once `holds` says it is the one (or the deadline passed).
  static Json entryUntil(const Json& app, const std::string& ref, const std::function<bool(const Json&)>& holds) {
    Json tree = until([&] { return result("read", app); },
                      [&](const Json& t) { return holds(byRef(entriesOf(t), ref).value_or(Json())); });
    return byRef(entriesOf(tree), ref).value_or(Json());
  }
  static DecodedPicture decoded(const Json& object) {
    auto picture = decodePicture(object.value("data", ""));
    EXPECT_TRUE(picture) << object.dump().substr(0, 200);
    return picture.value_or(DecodedPicture{});
  }

  static inline HeadlessDesktop* desktop_ = nullptr;
  static inline TempDir* home_ = nullptr;
  static inline Child* helper_ = nullptr;
  static inline int asked_ = 0;
};

// ---- GTK 3, the widget factory ----

TEST_F(OnMutter, HelloTheWindowAndAReadingOfTheWidgetFactory) {
  Json hello = result("hello");
  for (const Json& need : hello["needs"]) EXPECT_TRUE(need.value("ok", false)) << need.dump();

  Json window = result("window", FACTORY);
  EXPECT_EQ(window.value("title", ""), "gtk3-widget-factory");
  EXPECT_GT(window.value("width", 0), 300);
  EXPECT_GT(window.value("height", 0), 300);

  auto all = entriesOf(result("read", FACTORY));
  for (const char* role : {"checkbox", "textbox", "slider", "button"})
    EXPECT_TRUE(first(all, [&](const Json& e) { return e.value("role", "") == role && e.contains("box"); })) << role;
}

TEST_F(OnMutter, ActivateFlipsASwitchAndFillSetsAnEntry) {
  auto all = entriesOf(result("read", FACTORY));
  auto off = first(all, [](const Json& e) {
    return e.value("role", "") == "switch" && e.value("name", "") == "togglebutton" && !hasState(e, "checked") &&
           !hasState(e, "disabled");
  });
  ASSERT_TRUE(off);
  std::string ref = (*off)["ref"];
  EXPECT_EQ(result("activate", with(FACTORY, {{"ref", ref}})), Json());
  EXPECT_TRUE(hasState(entryUntil(FACTORY, ref, [](const Json& e) { return hasState(e, "checked"); }), "checked"));

  auto entry = first(all, [](const Json& e) {
    return e.value("role", "") == "textbox" && e.value("value", "") == "entry" && !hasState(e, "disabled");
  });
  ASSERT_TRUE(entry);
  ref = (*entry)["ref"].get<std::string>();
  EXPECT_EQ(result("fill", with(FACTORY, {{"ref", ref}, {"value", "Grüße é€"}})), Json());
  EXPECT_EQ(
      entryUntil(FACTORY, ref, [](const Json& e) { return e.value("value", "") == "Grüße é€"; }).value("value", ""),
      "Grüße é€");
}

TEST_F(OnMutter, AClickAtACheckBoxsCentreFlipsIt) {
  auto all = entriesOf(result("read", FACTORY));
  auto box = first(all, [](const Json& e) {
    return e.value("role", "") == "checkbox" && e.contains("box") && !hasState(e, "checked") &&
           !hasState(e, "partly checked") && !hasState(e, "disabled");
  });
  ASSERT_TRUE(box);
  std::string ref = (*box)["ref"];
  EXPECT_EQ(result("click", with(FACTORY, {{"at", centre(*box)}})), Json());
  EXPECT_TRUE(hasState(entryUntil(FACTORY, ref, [](const Json& e) { return hasState(e, "checked"); }), "checked"));
  // Again: it goes back, so a second click is not lost either.
  EXPECT_EQ(result("click", with(FACTORY, {{"at", centre(*box)}})), Json());
  EXPECT_FALSE(hasState(entryUntil(FACTORY, ref, [](const Json& e) { return !hasState(e, "checked"); }), "checked"));
}

TEST_F(OnMutter, AnyTextTypesExactlyAndKeyCombosEditIt) {
  auto all = entriesOf(result("read", FACTORY));
  auto entry = first(all, [](const Json& e) {
    return e.value("role", "") == "textbox" && e.value("name", "") == "Click icon to change mode";
  });
  ASSERT_TRUE(entry);
  std::string ref = (*entry)["ref"];
  EXPECT_EQ(result("fill", with(FACTORY, {{"ref", ref}, {"value", ""}})), Json());
  EXPECT_EQ(result("activate", with(FACTORY, {{"ref", ref}})), Json());
  // The characters without keys go to the focused field, which a busy machine tells a moment later.
  EXPECT_TRUE(hasState(entryUntil(FACTORY, ref, [](const Json& e) { return hasState(e, "focused"); }), "focused"));
  const std::string text = "Typed Xyz-123 éß € 漢字";
  EXPECT_EQ(result("type", with(FACTORY, {{"text", text}})), Json());
  EXPECT_EQ(entryUntil(FACTORY, ref, [&](const Json& e) { return e.value("value", "") == text; }).value("value", ""),
            text);
  // Shortcuts: select all, then one key deletes it.
  EXPECT_EQ(result("key", with(FACTORY, {{"combo", "ctrl+a"}})), Json());
  EXPECT_EQ(result("key", with(FACTORY, {{"combo", "backspace"}})), Json());
  // An empty field reads without a value.
  Json emptied = entryUntil(FACTORY, ref, [](const Json& e) { return e.contains("ref") && !e.contains("value"); });
  EXPECT_TRUE(emptied.contains("ref") && !emptied.contains("value")) << emptied.dump();
}

TEST_F(OnMutter, TheWheelAndADragMoveASlider) {
  auto all = entriesOf(result("read", FACTORY));
  auto slider = first(all, [](const Json& e) {
    return e.value("role", "") == "slider" && !hasState(e, "disabled") && e.contains("box") &&
           e["box"].value("width", 0.0) > e["box"].value("height", 0.0) * 3;
  });
  ASSERT_TRUE(slider) << "a horizontal slider";
  std::string ref = (*slider)["ref"];
  auto value = [](const Json& e) { return e.contains("value") ? e["value"].dump() : std::string(); };
  const std::string before = value(*slider);
  EXPECT_EQ(result("scroll", with(FACTORY, {{"at", centre(*slider)}, {"by", {{"dy", 3}}}})), Json());
  Json scrolled = entryUntil(FACTORY, ref, [&](const Json& e) { return value(e) != before; });
  EXPECT_NE(value(scrolled), before) << scrolled.dump();

  // From the knob (where the value puts it) to the slider's right end.
  const Json& box = (*slider)["box"];
  const double y = box["y"].get<double>() + box["height"].get<double>() / 2;
  const std::string middle = value(scrolled);
  EXPECT_EQ(result("drag",
                   with(FACTORY, {{"from", centre(scrolled)},
                                  {"to", {{"x", box["x"].get<double>() + box["width"].get<double>() - 2}, {"y", y}}}})),
            Json());
  Json dragged = entryUntil(FACTORY, ref, [&](const Json& e) { return value(e) != middle; });
  EXPECT_NE(value(dragged), middle) << dragged.dump();
}

TEST_F(OnMutter, AScreenshotShowsTheWindow) {
  Json window = result("window", FACTORY);
  DecodedPicture picture = decoded(result("screenshot", FACTORY));
  EXPECT_EQ(picture.width, window.value("width", 0u));
  EXPECT_EQ(picture.height, window.value("height", 0u));
  // The widgets, not a blank or black surface: many colours, and the middle is not black.
  EXPECT_GT(colours(picture), 100u);
  EXPECT_NE(picture.rgb(picture.width / 2, picture.height / 2), 0u);
  // The window proper from edge to edge: none of the shadow GTK 3 counts in its window, which
  // pictures black.
  for (uint32_t x : {0u, picture.width - 1}) EXPECT_NE(picture.rgb(x, picture.height / 2), 0u) << x;
  for (uint32_t y : {0u, picture.height - 1}) EXPECT_NE(picture.rgb(picture.width / 2, y), 0u) << y;
}

TEST_F(OnMutter, ThreeSecondsAreRecordedWithFrames) {
  Json window = result("window", FACTORY);
  const auto began = std::chrono::steady_clock::now();
  Json started = result("record_start", with(FACTORY, {{"seconds", 30}}));
  const std::string name = started.value("recording", "");
  ASSERT_FALSE(name.empty()) << started.dump();
  // Something changes while it records.
  auto all = entriesOf(result("read", FACTORY));
  auto toggle = first(all, [](const Json& e) {
    return e.value("role", "") == "switch" && e.value("name", "") == "togglebutton" && !hasState(e, "disabled");
  });
  // The recording's length is the point here, not a wait for something to happen.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  if (toggle) result("activate", with(FACTORY, {{"ref", (*toggle)["ref"]}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Json stopped = result("record_stop", {{"recording", name}});
  // The reading and the press take their time too, long on a busy machine: the recording lies
  // within the start's request and the stop's reply.
  const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_TRUE(stopped.contains("path")) << stopped.dump();

  auto file = probeMedia(stopped["path"].get<std::string>());
  ASSERT_TRUE(file);
  const Track* video = file->find("h264");
  ASSERT_TRUE(video);
  EXPECT_EQ(video->width, window.value("width", 0) / 2 * 2);
  EXPECT_GT(file->seconds, 2.5);
  EXPECT_LT(file->seconds, recorded + 1) << recorded;
  EXPECT_GT(video->frames, 10);
  Json taken = result("frames", {{"recording", name}, {"count", 3}});
  ASSERT_EQ(taken["frames"].size(), 3u);
  for (const Json& frame : taken["frames"]) EXPECT_GT(colours(decoded(frame)), 100u);
}

// What the helper says when the session serves neither remote input nor screen casts: a session
// bus of its own without mutter (it can start only the accessibility bus launcher, which is told
// that toolkit accessibility is on), the same accessibility bus.
TEST_F(OnMutter, WithoutGnomesServicesTheRepliesSayWhatToDo) {
  Child daemon(
      {"dbus-daemon", "--config-file=" + desktop_->file("desktop/session.conf"), "--nofork", "--print-address=1"},
      desktop_->environment());
  auto address = daemon.line(30);
  ASSERT_TRUE(address);
  Finished enabled =
      runChild({"gdbus", "call", "--address", *address, "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"},
               "", desktop_->environment());
  ASSERT_EQ(enabled.status, 0) << enabled.err;
  Environment env = desktop_->environment();
  env["HOME"] = home_->path();
  env["DBUS_SESSION_BUS_ADDRESS"] = *address;
  env["AT_SPI_BUS_ADDRESS"] = env.at("QUORVANE_A11Y_BUS");
  env["QUORVANE_WINDOW_SYSTEM"] = "mutter";
  Child bare({helperPath(), "--stdio"}, env);

  Json hello = ask(bare, "hello", NONE)["result"];
  for (const Json& need : hello["needs"]) {
    if (need.value("name", "") != "Screen Recording") continue;
    EXPECT_FALSE(need.value("ok", true));
    EXPECT_NE(need.value("fix", "").find("org.gnome.Mutter.ScreenCast"), std::string::npos) << need.dump();
  }
  Json click = ask(bare, "click", with(FACTORY, {{"at", {{"x", 10}, {"y", 10}}}}));
  EXPECT_NE(click.value("error", "").find("org.gnome.Mutter.RemoteDesktop"), std::string::npos) << click.dump();
  Json typed = ask(bare, "type", with(FACTORY, {{"text", "a"}}));
  EXPECT_NE(typed.value("error", "").find("run the helper inside the GNOME session"), std::string::npos)
      << typed.dump();
  Json shot = ask(bare, "screenshot", FACTORY);
  EXPECT_NE(shot.value("error", "").find("Screen Recording is not allowed"), std::string::npos) << shot.dump();
}

// ---- GTK 4, GNOME Calculator (started last: it takes the focus) ----

// GTK 4 tells places from its window proper, inside the shadow its surface has around it: a click
// at a key's centre lands on the key only when the pointer is placed in the surface's points.
TEST_F(OnMutter, Gtk4CalculatorIsReadClickedTypedAndPictured) {
  Json opened = ask(*helper_, "open", CALCULATOR);
  ASSERT_FALSE(opened.contains("error")) << opened.dump();
  // Its keys show once it has started.
  auto keyNamed = [](const std::string& name) {
    // GTK 4 names a key by its label twice over ("7 7").
    return [name](const Json& e) {
      const std::string named = e.value("name", "");
      return e.value("role", "") == "button" && (named == name || named == name + " " + name);
    };
  };
  // Its first start on a busy machine takes long.
  Json read =
      until([&] { return ask(*helper_, "read", CALCULATOR); },
            [&](const Json& r) { return first(entriesOf(r.value("result", Json())), keyNamed("7")).has_value(); }, 60);
  auto all = entriesOf(read.value("result", Json()));
  auto four = first(all, keyNamed("4")), seven = first(all, keyNamed("7"));
  ASSERT_TRUE(four && seven) << read.dump();
  // The display: the one editable text of the window.
  auto display = [&] {
    auto field =
        first(entriesOf(result("read", CALCULATOR)), [](const Json& e) { return e.value("role", "") == "textbox"; });
    return field ? field->value("value", "") : std::string();
  };
  EXPECT_EQ(result("activate", with(CALCULATOR, {{"ref", (*four)["ref"]}})), Json());
  Json shown = until([&] { return Json(display()); }, [](const Json& v) { return v == "4"; });
  EXPECT_EQ(shown, "4");
  EXPECT_EQ(result("click", with(CALCULATOR, {{"at", centre(*seven)}})), Json());
  shown = until([&] { return Json(display()); }, [](const Json& v) { return v == "47"; });
  EXPECT_EQ(shown, "47");
  EXPECT_EQ(result("type", with(CALCULATOR, {{"text", "×6"}})), Json());
  EXPECT_EQ(result("key", with(CALCULATOR, {{"combo", "return"}})), Json());
  shown = until([&] { return Json(display()); }, [](const Json& v) { return v == "282"; });
  EXPECT_EQ(shown, "282");

  Json window = result("window", CALCULATOR);
  DecodedPicture picture = decoded(result("screenshot", CALCULATOR));
  EXPECT_EQ(picture.width, window.value("width", 0u));
  EXPECT_EQ(picture.height, window.value("height", 0u));
  EXPECT_GT(colours(picture), 20u);
  // The window proper from edge to edge: none of its surface's shadow, which pictures black.
  for (uint32_t x : {0u, picture.width - 1}) EXPECT_NE(picture.rgb(x, picture.height / 2), 0u) << x;
  // The widget factory is not the focused window any more: its picture is refused, not mistaken.
  Json other = ask(*helper_, "screenshot", FACTORY);
  EXPECT_NE(other.value("error", "").find("bring the window to the front"), std::string::npos) << other.dump();

  // Closed, the calculator's kept cast ends: the widget factory, which has the focus again, is
  // pictured as itself.
  EXPECT_EQ(result("key", with(CALCULATOR, {{"combo", "ctrl+q"}})), Json());
  Json factory =
      until([&] { return ask(*helper_, "screenshot", FACTORY); }, [](const Json& r) { return r.contains("result"); });
  ASSERT_TRUE(factory.contains("result")) << factory.dump();
  DecodedPicture shot = decoded(factory["result"]);
  EXPECT_EQ(shot.width, result("window", FACTORY).value("width", 0u));
  EXPECT_GT(colours(shot), 100u);
  // Gone before a later test opens it again: a start while this one still held its name on the
  // bus would hand over to it and end with it.
  Json gone = until([&] { return ask(*helper_, "window", CALCULATOR); },
                    [](const Json& r) { return r.value("error", "").find("is not running") != std::string::npos; });
  EXPECT_NE(gone.value("error", "").find("is not running"), std::string::npos) << gone.dump();
}

// ---- X11, a GTK 3 form on mutter's Xwayland (started after the calculator closed: it takes the
// focus) ----

#ifdef QC_GTK_FIXTURE
// Its toolkit tells places on Xwayland's screen, not on its window's surface as a Wayland client
// does, and counts its shadow in its window: the boxes lie inside the window proper, and a click
// at a box's centre lands there only when the pointer is placed in the screen's points.
TEST_F(OnMutter, AnX11ApplicationOnXwaylandIsClickedTypedAndPictured) {
  Environment env = desktop_->environment();
  env["GDK_BACKEND"] = "x11";
  Child form({QC_GTK_FIXTURE, "--form"}, env);
  const Json FORM = {{"app", "gtk_fixture"}};
  auto agree = [](const Json& e) { return e.value("role", "") == "checkbox" && e.value("name", "") == "Agree"; };
  auto textbox = [](const Json& e) { return e.value("role", "") == "textbox"; };
  // Boxes are given from the window's corner: inside it, they lie within its size.
  auto inside = [](const Json& e, const Json& window) {
    const Json &at = e["box"], &size = window["box"];
    return at["x"].get<double>() >= 0 && at["y"].get<double>() >= 0 &&
           at["x"].get<double>() + at["width"].get<double>() <= size["width"].get<double>() &&
           at["y"].get<double>() + at["height"].get<double>() <= size["height"].get<double>();
  };
  auto placed = [&](const Json& tree) {
    auto all = entriesOf(tree);
    auto window = first(all, [](const Json& e) { return e.value("role", "") == "window" && e.contains("box"); });
    auto box = first(all, agree), field = first(all, textbox);
    return window && box && field && inside(*box, *window) && inside(*field, *window);
  };
  // mutter places the window a moment after it shows, and a reading meanwhile may meet it moving:
  // the reading used is one that the next repeats.
  std::string last;
  Json tree = until([&] { return ask(*helper_, "read", FORM).value("result", Json()); },
                    [&](const Json& t) {
                      const bool same = t.dump() == last;
                      last = t.dump();
                      return same && placed(t);
                    });
  ASSERT_TRUE(placed(tree)) << tree.dump();
  auto all = entriesOf(tree);
  auto box = first(all, agree), field = first(all, textbox);
  const Json frame = first(all, [](const Json& e) { return e.value("role", "") == "window"; }).value()["box"];

  const std::string ref = (*box)["ref"];
  EXPECT_EQ(result("click", with(FORM, {{"at", centre(*box)}})), Json());
  EXPECT_TRUE(hasState(entryUntil(FORM, ref, [](const Json& e) { return hasState(e, "checked"); }), "checked"));

  const std::string fieldRef = (*field)["ref"];
  EXPECT_EQ(result("click", with(FORM, {{"at", centre(*field)}})), Json());
  EXPECT_TRUE(hasState(entryUntil(FORM, fieldRef, [](const Json& e) { return hasState(e, "focused"); }), "focused"));
  const std::string text = "Typed Xyz-123 é€";
  EXPECT_EQ(result("type", with(FORM, {{"text", text}})), Json());
  EXPECT_EQ(entryUntil(FORM, fieldRef, [&](const Json& e) { return e.value("value", "") == text; }).value("value", ""),
            text);

  Json window = result("window", FORM);
  EXPECT_EQ(window.value("width", 0.0), frame["width"].get<double>());
  EXPECT_EQ(window.value("height", 0.0), frame["height"].get<double>());
  DecodedPicture picture = decoded(result("screenshot", FORM));
  EXPECT_EQ(picture.width, window.value("width", 0u));
  EXPECT_EQ(picture.height, window.value("height", 0u));
  EXPECT_GT(colours(picture), 10u);
  // The window proper from edge to edge, without the shadow around it.
  for (uint32_t x : {0u, picture.width / 2, picture.width - 1}) EXPECT_NE(picture.rgb(x, picture.height / 2), 0u) << x;

  // A Wayland window takes the focus (the calculator again, which only the focused window pictures);
  // the form's window is brought forward for keys and for a click, which land in it.
  ASSERT_FALSE(ask(*helper_, "open", CALCULATOR).contains("error"));
  Json focused = until([&] { return ask(*helper_, "screenshot", CALCULATOR); },
                       [](const Json& r) { return r.contains("result"); });
  ASSERT_TRUE(focused.contains("result")) << focused.dump().substr(0, 300);
  EXPECT_EQ(result("type", with(FORM, {{"text", " and keys"}})), Json());
  EXPECT_EQ(entryUntil(FORM, fieldRef, [&](const Json& e) { return e.value("value", "") == text + " and keys"; })
                .value("value", ""),
            text + " and keys");
  EXPECT_EQ(result("click", with(FORM, {{"at", centre(*box)}})), Json());
  EXPECT_FALSE(hasState(entryUntil(FORM, ref, [](const Json& e) { return !hasState(e, "checked"); }), "checked"));
  // The calculator ends with the session: its own quit key would go to the focused form.
}

// Two Wayland windows of one size, of two processes (the form under two names): the cast kept
// from a picture of the first does not serve a picture of the second once that has the focus.
TEST_F(OnMutter, APictureOfAnotherProcesssWindowOfTheSameSizeIsItsOwn) {
  std::filesystem::copy_file(QC_GTK_FIXTURE, home_->file("form_one"));
  std::filesystem::copy_file(QC_GTK_FIXTURE, home_->file("form_two"));
  const Environment env = desktop_->environment();
  auto textbox = [](const Json& e) { return e.value("role", "") == "textbox"; };
  // GTK tells an element focused only while its window has the focus: the window is the focused
  // one once an element of it is.
  auto focused = [&](const Json& app) {
    Json tree = until([&] { return ask(*helper_, "read", app).value("result", Json()); },
                      [&](const Json& t) {
                        auto all = entriesOf(t);
                        return first(all, textbox) && first(all, [](const Json& e) { return hasState(e, "focused"); });
                      });
    EXPECT_TRUE(first(entriesOf(tree), [](const Json& e) { return hasState(e, "focused"); })) << tree.dump();
    return first(entriesOf(tree), textbox).value_or(Json());
  };
  // Dark pixels inside the field's box in a picture of the app's window: its text. The box is read
  // after the picture: a GTK 3 window's places leave out its shadow once a picture measured it.
  auto inked = [&](const Json& app, Json& reply) {
    reply = ask(*helper_, "screenshot", app);
    auto field = first(entriesOf(result("read", app)), textbox);
    if (!reply.contains("result") || !field || !field->contains("box")) return size_t(0);
    DecodedPicture picture = decoded(reply["result"]);
    const Json& box = (*field)["box"];
    size_t dark = 0;
    for (uint32_t y = box["y"].get<uint32_t>(); y < box["y"].get<uint32_t>() + box["height"].get<uint32_t>(); ++y)
      for (uint32_t x = box["x"].get<uint32_t>(); x < box["x"].get<uint32_t>() + box["width"].get<uint32_t>(); ++x)
        if (y < picture.height && x < picture.width) {
          const uint32_t rgb = picture.rgb(x, y);
          dark += ((rgb >> 16) & 0xFF) < 100 && ((rgb >> 8) & 0xFF) < 100 && (rgb & 0xFF) < 100;
        }
    return dark;
  };
  const Json ONE = {{"app", "form_one"}}, TWO = {{"app", "form_two"}};
  Child one({home_->file("form_one"), "--form"}, env);
  Json field = focused(ONE);
  // The first form's field holds text, the second's none: the two windows differ in that. (The
  // text shows in a frame a moment after the fill.)
  EXPECT_EQ(result("fill", with(ONE, {{"ref", field["ref"]}, {"value", "MMMMMMMMMMMM"}})), Json());
  size_t ink = 0;
  Json last;
  until([&] { return Json(ink = inked(ONE, last)); }, [](const Json& dark) { return dark.get<size_t>() > 100; });
  EXPECT_GT(ink, 100u) << last.dump().substr(0, 300);

  Child two({home_->file("form_two"), "--form"}, env);
  focused(TWO);
  EXPECT_LT(inked(TWO, last), 40u) << "the first form's text shows in the second's picture";
  ASSERT_TRUE(last.contains("result")) << last.dump().substr(0, 300);
}

// A native Wayland GTK 3 window whose check box shows its new state 1.5 s after it is operated:
// `activate` operates it once and answers once the state shows; the fixture counts.
TEST_F(OnMutter, ALateCheckBoxIsOperatedOnce) {
  std::filesystem::copy_file(QC_GTK_FIXTURE, home_->file("choices"));
  Child choices({home_->file("choices"), "--choices"}, desktop_->environment());
  const Json CHOICES = {{"app", "choices"}};
  auto named = [](const std::string& name) { return [name](const Json& e) { return e.value("name", "") == name; }; };
  auto shows = [&](const std::string& name) {
    Json tree = until([&] { return ask(*helper_, "read", CHOICES).value("result", Json()); },
                      [&](const Json& t) { return first(entriesOf(t), named(name)).has_value(); });
    return first(entriesOf(tree), named(name)).has_value();
  };
  ASSERT_TRUE(shows("Late check"));
  auto check = first(entriesOf(result("read", CHOICES)), named("Late check"));
  ASSERT_TRUE(check);
  const std::string ref = (*check)["ref"];
  EXPECT_EQ(result("activate", with(CHOICES, {{"ref", ref}})), Json());
  EXPECT_TRUE(shows("Operated 1 time"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(shows("Operated 1 time"));
  EXPECT_TRUE(hasState(entryUntil(CHOICES, ref, [](const Json& e) { return hasState(e, "checked"); }), "checked"));
}
#endif
}  // namespace

}  // namespace qc
