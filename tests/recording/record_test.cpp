// Recording, frames and the kept recordings through the executable on a simulated desktop.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/helper_session.h"
#include "tests/support/media.h"
#include "base/json_value.h"

namespace qc {

namespace {
// A window of odd size with a red box, a second app, a window that never shows a picture and one
// that is not on the screen.
const char* const DESKTOP = R"({"running": [
  {"id": "com.example.paint", "pid": 501, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [0, 0], "AXSize": [321, 241], "children": [
      {"AXRole": "AXButton", "AXPosition": [20, 20], "AXSize": [100, 60], "color": "#ff0000"}]}]},
  {"id": "com.example.other", "pid": 502, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [0, 0], "AXSize": [200, 100]}]},
  {"id": "com.example.blank", "pid": 503, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [0, 0], "AXSize": [200, 100], "blank": true}]},
  {"id": "com.example.hidden", "pid": 504, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [0, 0], "AXSize": [200, 100], "onscreen": false}]}
]})";

// Expected both when the limit is zero and when a running recording fills the room.
const char* const LIMIT_REACHED =
    "the recordings kept here have reached their limit and none can be removed; stop one that is running";

// Gives each test its own home folder, simulated desktop and helper session. Tests talk to the
// program through `ask` and look at its files through `fileOf`, so replies can be compared with
// what is really on disk.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir.file("desktop.json"), DESKTOP);
    // This must match where the program puts recordings under HOME, which `start` points at the
    // same temporary folder. Only the path is built here; `makeFile` creates the folder when a
    // test needs it.
    folder = dir.path() + "/Library/Caches/Quorvane Control/recordings";
  }
  // Called directly only by tests that need another environment, and then before their first
  // `ask`, which would otherwise start a session with the defaults.
  void start(const Environment& extra = {}) {
    Environment env{{"QUORVANE_CONTROL_DESKTOP", dir.file("desktop.json")},
                    {"HOME", dir.path()},
                    {"QUORVANE_CONTROL_RECORDINGS_BYTES", "\x01unset"}};
    // Applied last, so a test's value replaces the default for the same name, as the byte limits
    // of 0 and 1 do.
    for (const auto& [name, value] : extra) env[name] = value;
    // The new session is built before the assignment destroys an old one. A test that wants the
    // old one gone first resets `helper` itself.
    helper = std::make_unique<HelperSession>(env);
  }
  // The reply's "result", or its "error" as a string.
  Json ask(const std::string& method, const Json& params = Json::object()) {
    // Starting late lets a test prepare files first, and after `helper.reset()` the next question
    // starts a new session with the desktop file as it then is.
    if (!helper) start();
    return helper->outcome(method, params);
  }
  // Asks `frames` until the recording's file can be read, that is until it has been completed.
  // The frames of a recording once its limit has stopped it. A running recording's file already
  // holds what was recorded so far, so the file's end is watched for the index of its fragments
  // (an mfro box, 16 bytes) that only a finished recording has.
  Json framesOnceComplete(const std::string& name, const Json& extra = Json::object()) {
    Json params = extra;
    // Set after the copy, so `name` wins over a "recording" in `extra`.
    params["recording"] = name;
    // Opens the file anew on each try, so it sees the current end of a file that is still growing.
    // A missing file or one shorter than 16 bytes counts as unfinished.
    auto finished = [&] {
      std::ifstream file(fileOf(name), std::ios::binary | std::ios::ate);
      char box[16] = {};
      if (!file || file.tellg() < 16 || !file.seekg(-16, std::ios::end) || !file.read(box, 16)) return false;
      // A box begins with a four-byte size, and its four-letter type follows. The length is given
      // because the type has no terminating zero.
      return std::string_view(box + 4, 4) == "mfro";
    };
    // The deadline only ends the waiting. The question is asked either way, so callers still have
    // to check the reply.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ask("frames", params);
  }
  std::string fileOf(const std::string& name) const { return folder + "/" + name + ".mp4"; }
  // An `age` of 0 leaves the date of writing; a larger one dates the file back that many seconds,
  // which is how tests make recordings old enough to be pruned.
  void makeFile(const std::string& name, const std::string& text, double age = 0) {
    std::filesystem::create_directories(folder);
    writeFile(folder + "/" + name, text);
    if (age > 0) {
      timespec times[2];
      times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - static_cast<time_t>(age);
      // Whole seconds let the storage test compare a listed date for equality without a fraction
      // getting in the way.
      times[0].tv_nsec = times[1].tv_nsec = 0;
      ::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0);
    }
  }
  bool exists(const std::string& path) const { return std::filesystem::exists(path); }

  TempDir dir;
  std::string folder;
  // Declared after `dir` and so destroyed before it: the session ends while its home folder is
  // still held.
  std::unique_ptr<HelperSession> helper;
};

// Names and `at` are rounded differently, so each has its own helper. For 0.25 seconds this gives
// "frame-0.2s.png", as the half goes to even, while `tenths` gives 0.3.
std::string frameName(double seconds) {
  char name[64];
  std::snprintf(name, sizeof name, "frame-%.1fs.png", seconds);
  return name;
}
double tenths(double seconds) { return std::round(seconds * 10) / 10; }
}  // namespace

TEST_F(Recording, ARecordingEndsAtItsLimitAndItsFramesCanBeTaken) {
  Json started = ask("record_start", {{"app", "com.example.paint"}, {"seconds", 2}, {"audio", true}});
  ASSERT_TRUE(started.is_object()) << started.dump();
  const std::string name = started["recording"];
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}-\d{6}-com\.example\.paint)"))) << name;
  // The window is 321 × 241, so both sides are rounded down to even numbers. Comparing the whole
  // object also shows that the reply has no other members.
  EXPECT_EQ(started, (Json{{"recording", name}, {"seconds", 2}, {"width", 320}, {"height", 240}}));

  // Nobody stops it: its time limit does, and then the file can be read.
  Json taken = framesOnceComplete(name);
  ASSERT_TRUE(taken.is_object()) << taken.dump();
  auto file = probeMedia(fileOf(name));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->find("h264"));
  EXPECT_EQ(file->find("h264")->width, 320);
  EXPECT_EQ(file->find("h264")->height, 240);
  ASSERT_TRUE(file->find("aac"));
  EXPECT_EQ(file->find("aac")->sampleRate, 48000);
  EXPECT_EQ(file->find("aac")->channels, 2);
  // The limit is 2 seconds; the margins allow for capture starting late and for the last picture
  // and sound running past it.
  EXPECT_GT(file->seconds, 1.5);
  EXPECT_LT(file->seconds, 2.6);

  const double d = file->seconds;
  EXPECT_EQ(taken["recording"], name);
  EXPECT_EQ(taken["seconds"], tenths(d));
  ASSERT_EQ(taken["frames"].size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const Json& frame = taken["frames"][i];
    // Each picture comes from the middle of an equal share of the length. With 2 seconds and four
    // pictures the times are 0.25, 0.75, 1.25 and 1.75.
    const double t = (i + 0.5) * d / 4;
    EXPECT_EQ(frame["mime"], "image/png");
    EXPECT_EQ(frame["name"], frameName(t));
    EXPECT_EQ(frame["at"], tenths(t));
    auto picture = decodePicture(frame["data"].get<std::string>());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 320u);
    EXPECT_EQ(picture->height, 240u);
    // Through H.264 the button is still red.
    const uint32_t red = picture->rgb(70, 50);
    // The point is the middle of the button, 20 + 100 / 2 across and 20 + 60 / 2 down, well away
    // from edges where compression mixes colours. The limits are loose because H.264 does not keep
    // colours exactly.
    EXPECT_GT(red >> 16, 200u);
    EXPECT_LT((red >> 8) & 0xff, 60u);
    EXPECT_LT(red & 0xff, 60u);
  }

  // The count is held between 1 and 12: 50 gives 12, while 0 and -3 give 1.
  EXPECT_EQ(ask("frames", {{"recording", name}, {"count", 50}})["frames"].size(), 12u);
  EXPECT_EQ(ask("frames", {{"recording", name}, {"count", 0}})["frames"].size(), 1u);
  EXPECT_EQ(ask("frames", {{"recording", name}, {"count", -3}})["frames"].size(), 1u);
  // The folder and ".mp4" are dropped from the name, and 1.9 is cut to 1. A single picture comes
  // from the middle, (0 + 0.5) * d / 1.
  Json one = ask("frames", {{"recording", "some/dir/" + name + ".mp4"}, {"count", 1.9}});
  EXPECT_EQ(one["recording"], name);
  ASSERT_EQ(one["frames"].size(), 1u);
  EXPECT_EQ(one["frames"][0]["name"], frameName(d / 2));

  // Stopped by its limit already: the file is reported, without how long it ran.
  struct stat info {};
  ASSERT_EQ(::stat(fileOf(name).c_str(), &info), 0);
  EXPECT_EQ(ask("record_stop", {{"recording", name}}),
            (Json{{"recording", name}, {"path", fileOf(name)}, {"mime", "video/mp4"}, {"bytes", info.st_size}}));
}

TEST_F(Recording, StoppingARunningRecordingTellsHowLongItRan) {
  // 5000 seconds is lowered to 600, and a frame rate that is not a number does not refuse the
  // recording.
  Json started = ask("record_start", {{"app", "com.example.paint"}, {"seconds", 5000}, {"fps", "fast"}});
  ASSERT_TRUE(started.is_object()) << started.dump();
  EXPECT_EQ(started["seconds"], 600);
  EXPECT_EQ(ask("record_start", {{"app", "com.example.paint"}}),
            "com.example.paint is already being recorded; stop that first");
  // The refusal above is per app: another app can be recorded at the same time. 2.9 seconds is cut
  // to 2.
  Json other = ask("record_start", {{"app", "com.example.other"}, {"seconds", 2.9}, {"audio", true}});
  ASSERT_TRUE(other.is_object()) << other.dump();
  EXPECT_EQ(other["seconds"], 2);

  const std::string name = started["recording"];
  Json stopped = ask("record_stop", {{"recording", name}});
  ASSERT_TRUE(stopped.is_object()) << stopped.dump();
  ASSERT_TRUE(stopped["seconds"].is_number());
  EXPECT_GE(stopped["seconds"].get<double>(), 0);
  EXPECT_LT(stopped["seconds"].get<double>(), 600);
  EXPECT_EQ(stopped["path"], fileOf(name));
  struct stat info {};
  ASSERT_EQ(::stat(fileOf(name).c_str(), &info), 0);
  EXPECT_EQ(stopped["bytes"], info.st_size);
  auto file = probeMedia(fileOf(name));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->tracks.size(), 1u);  // no sound was asked for
  EXPECT_TRUE(file->find("h264"));

  // Stopped once, it is only reported.
  EXPECT_FALSE(ask("record_stop", {{"recording", name}}).contains("seconds"));
  // The app can be recorded again.
  Json again = ask("record_start", {{"app", "com.example.paint"}, {"seconds", 1}});
  // Names carry the time only to the second. Starting again within the same second gives the name
  // of the file just finished, which is refused and not overwritten, so both replies are right.
  EXPECT_TRUE(again.is_object() || again == "could not create " + fileOf(name) + ": File exists") << again.dump();
  // The other recording runs for 2 seconds: on a slow machine it may have ended by itself by now.
  Json last = ask("record_stop", {{"recording", other["recording"]}});
  EXPECT_TRUE(last.contains("seconds") || last.contains("path")) << last.dump();
  // Its sound is silence standing in for sound, not an app heard to play nothing.
  EXPECT_FALSE(last.contains("note")) << last.dump();
}

TEST_F(Recording, AFrameRateAboveThirtyIsThirty) {
  Json started = ask("record_start", {{"app", "com.example.other"}, {"seconds", 1}, {"fps", 60}});
  ASSERT_TRUE(started.is_object()) << started.dump();
  ASSERT_TRUE(framesOnceComplete(started["recording"]).is_object());
  auto file = probeMedia(fileOf(started["recording"]));
  ASSERT_TRUE(file);
  // The rate is measured in the file because the reply to `record_start` does not tell it. The
  // margin allows for uneven timing in a recording of one second.
  EXPECT_NEAR(file->find("h264")->frameRate, 30, 3);
}

TEST_F(Recording, BlankWindowsRecordNothing) {
  // Starting succeeds even though the window is blank; the lack of pictures is reported only when
  // the recording is stopped.
  Json started = ask("record_start", {{"app", "com.example.blank"}});
  ASSERT_TRUE(started.is_object()) << started.dump();
  const std::string name = started["recording"];
  EXPECT_EQ(ask("record_stop", {{"recording", name}}),
            "nothing was recorded: the window showed no picture while it ran");
  EXPECT_FALSE(exists(fileOf(name)));
  // With its file gone, the name is unknown. A recording that did leave a file would be reported
  // here again with its path and size.
  EXPECT_EQ(ask("record_stop", {{"recording", name}}), name + " is not a recording that is running");
}

TEST_F(Recording, RefusalsAndUnknownNames) {
  EXPECT_EQ(ask("record_start", {{"app", "com.example.hidden"}}),
            "the window is not on the screen to be recorded; it may be minimised or on another desktop");
  EXPECT_EQ(ask("record_start", {{"app", "com.example.none"}}), "com.example.none is not running; open it first");
  // A missing name and one that is not text get the same reply, which says "that" where a name
  // would stand.
  EXPECT_EQ(ask("record_stop"), "that is not a recording that is running");
  EXPECT_EQ(ask("record_stop", {{"recording", 5}}), "that is not a recording that is running");
  // A name with "/" is never looked up on disk, even where it would name a file.
  std::filesystem::create_directories(folder + "/a");
  writeFile(folder + "/a/b.mp4", "x");
  makeFile("plain.mp4", "x");
  EXPECT_EQ(ask("record_stop", {{"recording", "a/b"}}), "a/b is not a recording that is running");
  EXPECT_EQ(ask("record_stop", {{"recording", "../recordings/plain"}}),
            "../recordings/plain is not a recording that is running");
  // Stopping looks only for a file of that name and does not open it as a video, so one byte of
  // text is reported as a recording. `frames` has to decode it and fails below.
  EXPECT_EQ(ask("record_stop", {{"recording", "plain"}}),
            (Json{{"recording", "plain"}, {"path", fileOf("plain")}, {"mime", "video/mp4"}, {"bytes", 1}}));

  EXPECT_EQ(ask("frames"), "there is no recording called that here");
  EXPECT_EQ(ask("frames", {{"recording", "nope"}}), "there is no recording called nope here");
  EXPECT_EQ(ask("frames", {{"recording", "plain"}}),
            "plain.mp4 could not be opened: Invalid data found when processing input");

  // The running session has to go before the desktop is rewritten; the next `ask` then starts one
  // that reads the new file, where capture is not allowed.
  helper.reset();
  writeFile(dir.file("desktop.json"), R"({"capture": false, "running": [
    {"id": "com.example.paint", "pid": 501, "main": 0, "windows": [{"AXPosition": [0, 0], "AXSize": [32, 24]}]}]})");
  EXPECT_EQ(ask("record_start", {{"app", "com.example.paint"}}),
            "Screen Recording is not allowed for this program; allow it in System Settings, Privacy & Security, "
            "Screen & System Audio Recording");
}

TEST_F(Recording, EachRecordingFirstPrunesTheFolder) {
  // The two files lie an hour either side of the one-day limit, so only the age can explain why
  // one goes and the other stays.
  makeFile("20240101-000000-old.mp4", "x", 25 * 3600);
  makeFile("20240101-000000-recent.mp4", "x", 23 * 3600);
  Json started = ask("record_start", {{"app", "com.example.other"}});
  ASSERT_TRUE(started.is_object()) << started.dump();
  EXPECT_FALSE(exists(folder + "/20240101-000000-old.mp4"));
  EXPECT_TRUE(exists(folder + "/20240101-000000-recent.mp4"));
  ask("record_stop", {{"recording", started["recording"]}});
}

TEST_F(Recording, NoRoomForRecordingsRefusesEveryOne) {
  makeFile("20240101-000000-a.mp4", "x");
  makeFile(".b", "x");
  start({{"QUORVANE_CONTROL_RECORDINGS_BYTES", "0"}});
  // With a limit of 0 even an empty folder is at the limit, so pruning "a" does not make room.
  EXPECT_EQ(ask("record_start", {{"app", "com.example.other"}}), LIMIT_REACHED);
  // "a" was removed by the refused start, and ".b" is not named as a recording, so nothing is
  // listed.
  EXPECT_EQ(ask("storage")["recordings"], Json::array());
}

TEST_F(Recording, RunningRecordingsAreNeverPrunedAndCanFillTheRoom) {
  // An empty folder is below a limit of one byte, so the first recording can start. Its own file
  // then reaches the limit and cannot be pruned while it runs.
  start({{"QUORVANE_CONTROL_RECORDINGS_BYTES", "1"}});
  Json first = ask("record_start", {{"app", "com.example.paint"}});
  ASSERT_TRUE(first.is_object()) << first.dump();
  // The running file alone is at the limit of one byte.
  EXPECT_EQ(ask("record_start", {{"app", "com.example.other"}}), LIMIT_REACHED);
  EXPECT_TRUE(exists(fileOf(first["recording"])));
  EXPECT_TRUE(ask("record_stop", {{"recording", first["recording"]}}).contains("seconds"));
}

TEST_F(Recording, StorageListsAndClearRemovesAllRecordingsButRunningOnes) {
  const std::string here = folder;
  // Nothing here has created the folder yet, and it is still reported by its path with no bytes.
  EXPECT_EQ(
      ask("storage"),
      (Json{{"folder", here}, {"bytes", 0}, {"limit", 2147483648}, {"elements", 0}, {"recordings", Json::array()}}));
  const std::string older = "20240101-000000-older.mp4";
  // Its five bytes are the whole expected total; counting the three of notes.txt as well would
  // give 8.
  makeFile(older, "12345", 100);
  // Only files named as recordings are: nothing else is listed, counted or removed.
  makeFile("notes.txt", "123", 50);
  // Reads the date back from the disk, so the expected value does not rest on the clock at the
  // time of the comparison.
  const auto at = [&](const std::string& name) {
    struct stat info {};
    ::stat((folder + "/" + name).c_str(), &info);
    return static_cast<int64_t>(info.st_mtim.tv_sec);
  };
  EXPECT_EQ(ask("storage"), (Json{{"folder", here},
                                  {"bytes", 5},
                                  {"limit", 2147483648},
                                  {"elements", 0},
                                  {"recordings", {{{"name", older}, {"bytes", 5}, {"at", at(older)}}}}}));

  Json running = ask("record_start", {{"app", "com.example.paint"}});
  ASSERT_TRUE(running.is_object()) << running.dump();
  // Starting a recording prunes first, but the older file is only 100 seconds old and far below
  // the size limit, so it stays beside the running one.
  EXPECT_EQ(ask("storage")["recordings"].size(), 2u);
  // Only the older file counts as removed; the running one is spared.
  EXPECT_EQ(ask("clear", {{"what", "recordings"}}), (Json{{"removed", 1}}));
  EXPECT_EQ(readFile(folder + "/notes.txt"), "123");
  Json left = ask("storage")["recordings"];
  ASSERT_EQ(left.size(), 1u);
  // Listings give file names with ".mp4", while `record_start` gives the name without it.
  EXPECT_EQ(left[0]["name"], running["recording"].get<std::string>() + ".mp4");
  EXPECT_EQ(ask("clear", {{"what", "cache"}}), (Json{{"removed", 0}}));
  EXPECT_EQ(ask("clear", {{"what", "all"}}), "`what` is recordings or cache");
  EXPECT_EQ(ask("clear"), "`what` is recordings or cache");
  // A "seconds" member shows the recording was still running after both clears.
  EXPECT_TRUE(ask("record_stop", {{"recording", running["recording"]}}).contains("seconds"));
}

}  // namespace qc
