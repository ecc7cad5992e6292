// Faults around recordings through the executable: a file-size limit reached in the middle of a
// recording (a full disk as the helper sees it) and a recordings folder that cannot be made.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json.h"
#include "tests/faults/stdio_helper.h"
#include "base/json_value.h"

namespace qc {

namespace fs = std::filesystem;

namespace {
const char* const DESKTOP = R"({"running": [
  {"id": "com.example.paint", "pid": 501, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [0, 0], "AXSize": [640, 480], "children": [
      {"AXRole": "AXButton", "AXPosition": [20, 20], "AXSize": [100, 60], "color": "#ff0000"}]}]},
  {"id": "com.example.draw", "pid": 502, "main": 0, "windows": [
    {"AXRole": "AXWindow", "AXPosition": [0, 0], "AXSize": [640, 480], "color": "#00ff00"}]}]})";

class RecordingFaults : public StdioHelper {
 protected:
  RecordingFaults() : StdioHelper(DESKTOP) {}
};
}  // namespace

TEST_F(RecordingFaults, AFileSizeLimitFailsOnlyTheRecordingThatReachedItWithItsMessage) {
  // One recording kept from before.
  start();
  Json kept = ask("record_start", {{"app", "com.example.paint"}, {"seconds", 60}});
  ASSERT_TRUE(kept.is_object()) << kept;
  Json stopped = ask("record_stop", {{"recording", kept["recording"]}});
  ASSERT_TRUE(stopped.is_object()) << stopped;
  std::string keptFile = stopped["path"];
  auto keptBytes = fs::file_size(keptFile);
  stop();

  // Files may grow to 1000 bytes at most: the next recording cannot be written whole. (Another
  // app, so that its name cannot be the kept one's, made within the same second.)
  start({"prlimit", "--fsize=1000"});
  Json started = ask("record_start", {{"app", "com.example.draw"}, {"seconds", 60}, {"fps", "fast"}});
  ASSERT_TRUE(started.is_object()) << started;
  Json failed = ask("record_stop", {{"recording", started["recording"]}});
  ASSERT_TRUE(failed.is_string()) << failed;
  EXPECT_EQ(failed.get<std::string>().rfind("the recording could not be finished: the file could not be written", 0),
            0u)
      << failed;
  // The helper goes on: it answers, and the kept recording is whole.
  EXPECT_TRUE(ask("screenshot", {{"app", "com.example.paint"}}).is_object());
  EXPECT_TRUE(ask("hello").is_object());
  EXPECT_EQ(fs::file_size(keptFile), keptBytes);
  Json pictures = ask("frames", {{"recording", kept["recording"]}, {"count", 1}});
  EXPECT_TRUE(pictures.is_object()) << pictures;
  stop();
}

TEST_F(RecordingFaults, ARecordingsFolderThatCannotBeMadeRefusesRecordingWithAMessage) {
  // A file where the folder should be; as root, permissions alone would not stop the helper.
  fs::create_directories(fs::path(folder()).parent_path());
  writeFile(folder(), "not a folder");
  start();
  Json refused = ask("record_start", {{"app", "com.example.paint"}});
  ASSERT_TRUE(refused.is_string()) << refused;
  EXPECT_EQ(refused, "the folder " + folder() +
                         " cannot be used: it is not a folder; remove or rename it so that a folder of this user's "
                         "own is made there");
  EXPECT_TRUE(ask("screenshot", {{"app", "com.example.paint"}}).is_object());
  EXPECT_EQ(readFile(folder()), "not a folder");
  stop();
}

}  // namespace qc
