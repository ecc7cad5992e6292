// Faults an attacker or an unlucky user brings about, through the executable: folders that are not
// the helper's own (links, another user's), lines without end, recordings cut off by a kill, and
// files in the recordings folder that are not what their names say. A second user is "nobody",
// reached from root through setpriv.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/json.h"
#include "tests/faults/stdio_helper.h"
#include "tests/support/app.h"
#include "tests/support/child.h"
#include "tests/support/media.h"
#include "base/json_value.h"

namespace qc {

namespace fs = std::filesystem;

namespace {
const char* const DESKTOP = R"({"running": [
  {"id": "com.example.paint", "pid": 501, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [0, 0], "AXSize": [320, 240], "children": [
      {"AXRole": "AXButton", "AXPosition": [20, 20], "AXSize": [100, 60], "color": "#ff0000"}]}]}]})";

constexpr uid_t NOBODY = 65534;
constexpr long MiB = 1 << 20;
// Peak memory allowed to a process that was sent a line of 1 GiB: the 64 MiB line limit and what
// the program needs anyway, with room for a sanitizer's own memory (AddressSanitizer's quarantine,
// ThreadSanitizer's shadow of several bytes for each byte used) — still below the gigabyte a whole
// line would take.
#if defined(__has_feature)
#define QC_HAS_FEATURE(feature) __has_feature(feature)
#else
#define QC_HAS_FEATURE(feature) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || QC_HAS_FEATURE(address_sanitizer)
constexpr long BOUNDED = 640 * MiB;
#elif defined(__SANITIZE_THREAD__) || QC_HAS_FEATURE(thread_sanitizer)
constexpr long BOUNDED = 900 * MiB;
#else
constexpr long BOUNDED = 256 * MiB;
#endif

std::string refusal(const std::string& folder, const std::string& why) {
  return "the folder " + folder + " cannot be used: " + why +
         "; remove or rename it so that a folder of this user's own is made there";
}

// Runs a shell command as the other user.
void asNobody(const std::string& script) {
  Finished done = runChild({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", script}, "");
  ASSERT_EQ(done.status, 0) << done.err;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Writes `bytes` bytes of "a" without a newline, a megabyte at a time.
template <typename Sink>
void endlessLine(Sink&& write, size_t bytes) {
  const std::string piece(MiB, 'a');
  for (size_t sent = 0; sent < bytes; sent += piece.size()) write(piece);
}

class Safety : public StdioHelper {
 protected:
  Safety() : StdioHelper(DESKTOP) {}
  void SetUp() override {
    StdioHelper::SetUp();
    // The other user may look around the home, as on a machine with shared folders.
    ::chmod(dir.path().c_str(), 0755);
  }
  std::string caches() const { return dir.path() + "/Library/Caches"; }
};
}  // namespace

TEST_F(Safety, ClearAndPruningRemoveOnlyRecordingFilesAndNeverFollowALink) {
  fs::create_directories(folder());
  ::chmod(folder().c_str(), 0755);
  writeFile(dir.file("precious.txt"), "mine");
  const std::string old = "20240101-000000-com.example.paint.mp4";
  writeFile(folder() + "/" + old, "x");
  writeFile(folder() + "/notes.txt", "keep");
  fs::create_directories(folder() + "/20240101-000001-folder.mp4/inside");
  writeFile(folder() + "/20240101-000001-folder.mp4/inside/film.mp4", "keep");
  fs::create_symlink(dir.file("precious.txt"), folder() + "/20240101-000002-link.mp4");
  // Two days old: the next recording prunes it.
  const auto twoDays = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(folder() + "/" + old, twoDays);
  fs::last_write_time(folder() + "/notes.txt", twoDays);

  start();
  // Ours but open to others: closed to them on first use.
  Json listed = ask("storage");
  ASSERT_TRUE(listed.is_object()) << listed;
  EXPECT_EQ(modeOf(folder()), 0700u);
  EXPECT_EQ(listed["recordings"].size(), 1u) << listed;

  Json started = ask("record_start", {{"app", "com.example.paint"}});
  ASSERT_TRUE(started.is_object()) << started;
  EXPECT_FALSE(fs::exists(folder() + "/" + old));
  EXPECT_TRUE(ask("record_stop", {{"recording", started["recording"]}}).is_object());
  EXPECT_EQ(ask("clear", {{"what", "recordings"}}), Json({{"removed", 1}}));
  stop();

  EXPECT_EQ(readFile(dir.file("precious.txt")), "mine");
  EXPECT_EQ(readFile(folder() + "/notes.txt"), "keep");
  EXPECT_EQ(readFile(folder() + "/20240101-000001-folder.mp4/inside/film.mp4"), "keep");
  EXPECT_TRUE(fs::is_symlink(folder() + "/20240101-000002-link.mp4"));
}

TEST_F(Safety, ARecordingsFolderThatIsALinkIsRefusedEverywhereAndWhatItLeadsToIsLeftAlone) {
  // The person linked the folder to their films.
  const std::string films = dir.file("Videos");
  fs::create_directories(films + "/holiday");
  writeFile(films + "/20200101-120000-film.mp4", "a film");
  writeFile(films + "/holiday/day1.mp4", "a day");
  fs::create_directories(store());
  fs::create_directory_symlink(films, folder());

  start();
  const std::string refused = refusal(folder(), "it is a link");
  EXPECT_EQ(ask("storage"), refused);
  EXPECT_EQ(ask("clear", {{"what", "recordings"}}), refused);
  EXPECT_EQ(ask("record_start", {{"app", "com.example.paint"}}), refused);
  EXPECT_EQ(ask("frames", {{"recording", "20200101-120000-film"}}), refused);
  stop();
  EXPECT_EQ(readFile(films + "/20200101-120000-film.mp4"), "a film");
  EXPECT_EQ(readFile(films + "/holiday/day1.mp4"), "a day");
}

TEST_F(Safety, AnotherUsersFolderInASharedCacheIsRefusedAndTheirLinkLeadsNowhere) {
  // A cache folder every user may write to, as a shared XDG_CACHE_HOME is; the other user gets
  // there first and points the recordings at this user's documents.
  const std::string documents = dir.file("Documents");
  fs::create_directories(documents);
  writeFile(documents + "/20200101-120000-report.mp4", "the report");
  fs::create_directories(caches());
  ::chmod(dir.file("Library").c_str(), 0755);
  ::chmod(caches().c_str(), 01777);
  asNobody("mkdir -m 0777 '" + store() + "' && ln -s '" + documents + "' '" + folder() + "'");

  start();
  const std::string refused = refusal(store(), "another user owns it");
  EXPECT_EQ(ask("storage"), refused);
  EXPECT_EQ(ask("clear", {{"what", "recordings"}}), refused);
  EXPECT_EQ(ask("record_start", {{"app", "com.example.paint"}}), refused);
  stop();
  EXPECT_EQ(readFile(documents + "/20200101-120000-report.mp4"), "the report");

  // A folder the other user made where the recordings go, in a store of this user's.
  fs::remove(folder());
  ::chmod(store().c_str(), 0700);
  ASSERT_EQ(::chown(store().c_str(), 0, 0), 0);
  fs::create_directory(folder());
  ASSERT_EQ(::chown(folder().c_str(), NOBODY, NOBODY), 0);
  start();
  EXPECT_EQ(ask("record_start", {{"app", "com.example.paint"}}), refusal(folder(), "another user owns it"));
  stop();
}

TEST_F(Safety, ALineOfAGigabyteIsDroppedWithMemoryBoundedAndTheNextOneAnswered) {
  start();
  endlessLine([&](const std::string& piece) { helper->send(piece); }, size_t(1) << 30);
  helper->send("\n");
  EXPECT_EQ(ask("nope"), "this helper cannot nope");
  const long peak = peakResidentBytes(helper->pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, BOUNDED) << peak / MiB << " MiB";
  // A long last line without its newline is dropped too, and the helper ends as usual.
  endlessLine([&](const std::string& piece) { helper->send(piece); }, 80 * MiB);
  stop();
}

TEST_F(Safety, TheSocketAndTheRelayDropALineOfAGigabyteAndKeepTheConnection) {
  Desk desk;
  auto app = desk.start();
  Agent agent(desk.socket());
  endlessLine([&](const std::string& piece) { agent.write(piece); }, size_t(1) << 30);
  agent.write("\n");
  EXPECT_EQ(agent.ask(R"({"id":2,"method":"nope"})"), R"({"id":2,"error":"this helper cannot nope"})");
  const long peak = peakResidentBytes(app->pid());
  EXPECT_LT(peak, BOUNDED) << peak / MiB << " MiB";

  // The relay drops it itself: the application never sees it.
  Child host({desk.bundle.executable, "connect"}, desk.env());
  endlessLine([&](const std::string& piece) { host.send(piece); }, 256 * MiB);
  host.send("\n");
  EXPECT_EQ(host.ask(R"({"id":3,"method":"nope"})"), R"({"id":3,"error":"this helper cannot nope"})");
  EXPECT_LT(peakResidentBytes(host.pid()), BOUNDED);
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  EXPECT_EQ(app->wait(), 0);
}

TEST_F(Safety, ARecordingCutOffByAKillPlaysUpToThenAndItsFramesCanBeTaken) {
  start();
  Json started = ask("record_start", {{"app", "com.example.paint"}, {"seconds", 60}});
  ASSERT_TRUE(started.is_object()) << started;
  const std::string name = started["recording"];
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ::kill(helper->pid(), SIGKILL);
  helper->wait();
  helper.reset();

  // Fragments end at least every half second, and the encoder holds a few pictures back: all but
  // about the last second is in the file.
  auto media = probeMedia(folder() + "/" + name + ".mp4");
  ASSERT_TRUE(media) << "the file cannot be read";
  EXPECT_GE(media->seconds, 2.0);
  ASSERT_TRUE(media->find("h264"));
  EXPECT_GE(media->find("h264")->frames, 20);

  start();
  Json listed = ask("storage");
  ASSERT_EQ(listed["recordings"].size(), 1u) << listed;
  Json pictures = ask("frames", {{"recording", name}, {"count", 4}});
  ASSERT_TRUE(pictures.is_object()) << pictures;
  EXPECT_EQ(pictures["frames"].size(), 4u);
  auto picture = decodePicture(pictures["frames"][0]["data"].get<std::string>());
  ASSERT_TRUE(picture);
  const uint32_t red = picture->rgb(60, 40);  // the button, through a lossy encoder
  EXPECT_GT(red >> 16, 0xe0u) << std::hex << red;
  EXPECT_LT(red & 0xffff, 0x2020u) << std::hex << red;

  // Killed the moment record_stop has answered: the file is whole.
  Json again = ask("record_start", {{"app", "com.example.paint"}, {"seconds", 60}});
  ASSERT_TRUE(again.is_object()) << again;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Json stopped = ask("record_stop", {{"recording", again["recording"]}});
  ::kill(helper->pid(), SIGKILL);
  helper->wait();
  helper.reset();
  ASSERT_TRUE(stopped.is_object()) << stopped;
  auto finished = probeMedia(stopped["path"]);
  ASSERT_TRUE(finished);
  EXPECT_NEAR(finished->seconds, 1.5, 0.6);
  start();
  EXPECT_TRUE(ask("frames", {{"recording", again["recording"]}}).is_object());
  stop();
}

// Killed at any moment, from its first second on, a recording plays up to about then.
TEST_F(Safety, ARecordingKilledAtAnyMomentPlaysUpToAboutThen) {
  for (int seconds : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(seconds) + " s");
    start();
    Json started = ask("record_start", {{"app", "com.example.paint"}, {"seconds", 60}});
    ASSERT_TRUE(started.is_object()) << started;
    const auto began = std::chrono::steady_clock::now();
    // The recording's length is the point here, not a wait for something to happen.
    std::this_thread::sleep_until(began + std::chrono::seconds(seconds));
    ::kill(helper->pid(), SIGKILL);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    helper->wait();
    helper.reset();
    const std::string file = folder() + "/" + started["recording"].get<std::string>() + ".mp4";
    auto seen = decodeVideo(file);
    ASSERT_TRUE(seen) << "the file does not play (" << fs::file_size(file) << " bytes)";
    EXPECT_GT(seen->pictures, 0);
    EXPECT_NEAR(seen->seconds, recorded, 1.5);
  }
}

TEST_F(Safety, FramesReadsOnlyRegularMp4FilesAndAPipeHoldsNothingUp) {
  fs::create_directories(folder());
  ASSERT_EQ(::mkfifo((folder() + "/pipe.mp4").c_str(), 0600), 0);
  // A playlist in a recording's clothes, pointing at a file outside the folder.
  start();
  Json outside = ask("record_start", {{"app", "com.example.paint"}});
  ASSERT_TRUE(outside.is_object()) << outside;
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const std::string path = ask("record_stop", {{"recording", outside["recording"]}})["path"];
  fs::rename(path, dir.file("outside.mp4"));
  writeFile(folder() + "/playlist.mp4",
            "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile://" + dir.file("outside.mp4") + "\n#EXT-X-ENDLIST\n");

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(ask("frames", {{"recording", "pipe"}}), "there is no recording called pipe here");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  Json playlist = ask("frames", {{"recording", "playlist"}});
  ASSERT_TRUE(playlist.is_string()) << playlist.dump().substr(0, 200);
  EXPECT_EQ(playlist.get<std::string>().rfind("playlist.mp4 could not be opened: ", 0), 0u) << playlist;
  EXPECT_TRUE(ask("hello").is_object());
  stop();
}

TEST(SafetyAtStart, NewSettingsFilesLeftByAKillAreRemovedWhenTheApplicationStarts) {
  Desk desk;
  fs::create_directories(desk.support() + "/app");
  for (const std::string file : {"settings.json.Ab12Cd", "app/quorvane.config.ts.zz90YX"})
    writeFile(desk.support() + "/" + file, "{}");
  // Only files of that form: other names, and what is not a regular file, stay.
  writeFile(desk.support() + "/settings.json.keep-it", "mine");
  fs::create_directory(desk.support() + "/settings.json.Folder");
  auto app = desk.start();
  EXPECT_TRUE(eventually([&] { return !fs::exists(desk.support() + "/settings.json.Ab12Cd"); }));
  EXPECT_FALSE(fs::exists(desk.support() + "/app/quorvane.config.ts.zz90YX"));
  EXPECT_EQ(readFile(desk.support() + "/settings.json.keep-it"), "mine");
  EXPECT_TRUE(fs::is_directory(desk.support() + "/settings.json.Folder"));
  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  EXPECT_EQ(app->wait(), 0);
}

TEST_F(Safety, ASimulatedDesktopNestedTooDeepOrTooLargeIsRefusedAndThePreviousOneKept) {
  start();
  ASSERT_EQ(ask("apps").size(), 1u);
  struct Case {
    const char* what;
    std::string file;
    const char* said;
  };
  std::string deep = R"({"running": [{"id": "com.example.deep", "pid": 9, "windows": [)";
  for (int i = 0; i < 50000; ++i) deep += R"({"AXRole": "AXGroup", "children": [)";
  for (int i = 0; i < 50000; ++i) deep += "]}";
  Case cases[] = {
      {"nested 50,000 deep", deep + "]}]}", "cannot be parsed; keeping what was there"},
      {"a window of 100,000 points a side",
       R"({"running": [{"id": "com.example.huge", "pid": 9, "main": 0, "windows": [
          {"AXRole": "AXWindow", "AXPosition": [0, 0], "AXSize": [100000, 100000]}]}]})",
       "has an element larger than 16384 pixels a side; keeping what was there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new file of another size, so the desktop reads it again.
    writeFile(dir.file("desktop.json"), c.file);
    Json apps = ask("apps");
    ASSERT_TRUE(apps.is_array()) << apps;
    ASSERT_EQ(apps.size(), 1u) << apps;
    EXPECT_EQ(apps[0]["id"], "com.example.paint");
    EXPECT_TRUE(ask("screenshot", {{"app", "com.example.paint"}}).is_object());
  }
  helper->closeInput();
  EXPECT_EQ(helper->wait(), 0);
  helper.reset();

  // From the start, with nothing before: an empty desktop that says why.
  for (const Case& c : cases) {
    writeFile(dir.file("desktop.json"), c.file);
    Finished done = runChild({helperPath(), "--stdio"},
                             R"({"id":1,"method":"apps"})"
                             "\n",
                             {{"QUORVANE_CONTROL_DESKTOP", dir.file("desktop.json")}, {"HOME", dir.path()}});
    EXPECT_EQ(done.status, 0) << c.what;
    EXPECT_EQ(done.out, "{\"id\":1,\"result\":[]}\n") << c.what;
    EXPECT_NE(done.err.find(c.said), std::string::npos) << done.err.substr(0, 300);
  }
}

}  // namespace qc
