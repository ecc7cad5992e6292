// The helper in stdio mode on a small simulated desktop, replies compared exactly.

#include <gtest/gtest.h>

#include "platform/user_host.h"
#include "tests/support/child.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Runs the helper as a child process, feeds it request lines on standard input and checks its
// output and exit status. A test first lays down the simulated desktop as a JSON file, then calls
// run, which points the helper at that file through its environment. Since each run is a new
// process, only the files in the temporary folder carry over from one run to the next.
class Stdio : public ::testing::Test {
 protected:
  // An empty object is a valid desktop, so tests that don't care about its content can call run at
  // once; the others overwrite it first.
  void SetUp() override { desktop("{}"); }
  void desktop(const std::string& json) { writeFile(dir.file("desktop.json"), json); }
  // The input is passed on as given: callers add their own line ends, which lets a test leave out
  // the last one.
  Finished run(const std::string& input, const std::vector<std::string>& args = {"--stdio"}) {
    std::vector<std::string> argv{helperPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    // HOME is the temporary folder too, so the helper does not look in the real user's home.
    return runChild(argv, input, {{"QUORVANE_CONTROL_DESKTOP", dir.file("desktop.json")}, {"HOME", dir.path()}});
  }
  TempDir dir;
};

// The text includes the brace that closes the Accessibility entry, so what follows it in an
// expected reply must begin with a comma.
const char* const FIXES =
    R"("fix":"Allow this program, or the one that starts it, in System Settings, Privacy & Security, Accessibility."})";
}  // namespace

// Ids must come back unchanged, down to key order: {"z":1,"a":2} is not sorted. A method that is
// missing or not a string counts as an empty name, hence the replies ending in "cannot " with a
// trailing space.
TEST_F(Stdio, EchoesEveryKindOfIdAndAnswersUnknownMethods) {
  struct Case {
    std::string line;
    std::string reply;
  } cases[] = {
      {R"({"id":1,"method":"nope"})", R"({"id":1,"error":"this helper cannot nope"})"},
      {R"({"id":null,"method":"nope"})", R"({"id":null,"error":"this helper cannot nope"})"},
      {R"({"id":"a/b/é","method":"nope"})", R"({"id":"a/b/é","error":"this helper cannot nope"})"},
      {R"({"id":[1,{"k":true}],"method":"nope"})", R"({"id":[1,{"k":true}],"error":"this helper cannot nope"})"},
      {R"({"id":{"z":1,"a":2},"method":"nope"})", R"({"id":{"z":1,"a":2},"error":"this helper cannot nope"})"},
      {R"({"id":2.5,"method":"nope"})", R"({"id":2.5,"error":"this helper cannot nope"})"},
      {R"({"id":false})", R"({"id":false,"error":"this helper cannot "})"},
      {R"({"id":3,"method":7})", R"({"id":3,"error":"this helper cannot "})"},
      {R"({"id":4,"method":"Hello"})", R"({"id":4,"error":"this helper cannot Hello"})"},
      {R"({"id":5,"method":"record-start"})", R"({"id":5,"error":"this helper cannot record-start"})"},
      {R"({"id":6,"method":"connected"})", R"({"id":6,"error":"this helper cannot connected"})"},
      {R"({"id":7,"method":"sessions","params":[1,2]})", R"({"id":7,"result":[]})"},
      {R"({"id":8,"method":"sessions","params":null})", R"({"id":8,"result":[]})"},
      {"{\"id\":9,\"method\":\"sessions\"}\r", R"({"id":9,"result":[]})"},
  };
  for (const auto& c : cases) {
    auto done = run(c.line + "\n");
    EXPECT_EQ(done.out, c.reply + "\n") << c.line;
    // An error reply is still a normal run, so the exit status stays 0.
    EXPECT_EQ(done.status, 0);
  }
}

TEST_F(Stdio, LinesThatAreNotRequestsGetNoReplyAndTheNextLineIsStillAnswered) {
  auto done =
      run("\n"
          "[1,2]\n"
          "\"text\"\n"
          "42\n"
          "{\"method\":\"hello\"}\n"
          "{\"id\":1}{\"id\":2}\n"
          "{\"id\":1} trailing\n"
          "{\"id\":1,\"method\":\"nope\"\n"
          "\xff\xfe\n" +
          std::string(100000, '[') + std::string(100000, ']') +
          "\n"
          "{\"id\":\"last\",\"method\":\"nope\"}");  // no final newline
  // Comparing the whole output also proves that none of the earlier lines was answered, not even
  // the hello without an id.
  EXPECT_EQ(done.out, "{\"id\":\"last\",\"error\":\"this helper cannot nope\"}\n");
  EXPECT_EQ(done.status, 0);
}

TEST_F(Stdio, HelloReportsThePermissionsOfTheDesktopAndTheRealUserAndHost) {
  desktop(R"({"trusted": false, "capture": true})");
  auto done = run("{\"id\":1,\"method\":\"hello\"}\r\n");
  // This desktop names no user or host, so the reply must carry the machine's own.
  std::string expected =
      R"({"id":1,"result":{"system":"macos","user":")" + loginName() + R"(","host":")" + hostName() +
      R"(","can":["activate","fill","record"],"needs":[{"name":"Accessibility","ok":false,)" + FIXES +
      R"(,{"name":"Screen Recording","ok":true,"fix":"Allow this program, or the one that starts it, in System Settings, Privacy & Security, Screen & System Audio Recording."}]}})";
  EXPECT_EQ(done.out, expected + "\n");

  desktop(R"({"trusted": true, "capture": false, "user": "ada", "host": "engine", "system": "macos"})");
  done = run("{\"id\":1,\"method\":\"hello\"}");
  // Values given in the desktop file replace the real ones.
  EXPECT_NE(done.out.find(R"("user":"ada","host":"engine")"), std::string::npos) << done.out;
  EXPECT_NE(done.out.find(R"({"name":"Accessibility","ok":true,)"), std::string::npos) << done.out;
  EXPECT_NE(done.out.find(R"({"name":"Screen Recording","ok":false,)"), std::string::npos) << done.out;
}

TEST_F(Stdio, AnUnreadableDesktopFileLeavesAnEmptyDesktopAndSaysSo) {
  desktop("{ not json");
  auto done = run("{\"id\":1,\"method\":\"sessions\"}\n");
  EXPECT_EQ(done.out, "{\"id\":1,\"result\":[]}\n");
  // The complaint goes to standard error, which keeps standard output to replies alone.
  EXPECT_NE(done.err.find("cannot be parsed"), std::string::npos) << done.err;
}

}  // namespace qc
