// The settings file and the edition file, read and written through Route.

#include <sys/stat.h>

#include <filesystem>

#include "tests/route/fixture.h"
#include "base/json_value.h"

namespace qc {

namespace fs = std::filesystem;

// Checks what Route makes of its settings, the edition and the device identity, and what it writes
// back. Tests often keep one Route while the files change beneath it, so an answer has to come
// from the file as it then stands. Settings of the wrong type read as absent, and flip and toggle
// change one member while keeping the rest of the object.
TEST_F(RouteTest, SettingsThatAreMissingOrOfAnotherTypeReadAsDefaults) {
  struct Case {
    const char* file;  // nullptr: no settings file
    std::vector<std::string> apps;
    bool camera;
    bool wanted;
  } cases[] = {
      {nullptr, {}, false, false},
      {"[1, 2]", {}, false, false},
      {"{\"apps\": ", {}, false, false},
      {R"({"apps": ["Notes", 3], "camera": "yes", "connect": 1})", {}, false, false},
      {R"({"apps": "Notes", "camera": null})", {}, false, false},
      {R"({"apps": ["Notes", "Mail"], "camera": true, "connect": true})", {"Notes", "Mail"}, true, true},
  };
  Route& r = make();
  for (const auto& c : cases) {
    if (c.file)
      settings(c.file);
    else
      fs::remove(r.settingsFile());
    // One element of another type costs the whole list: ["Notes", 3] reads as no apps. Likewise 1
    // is not taken for true.
    EXPECT_EQ(r.chosen("apps"), c.apps) << (c.file ? c.file : "no file");
    EXPECT_EQ(r.on("camera"), c.camera) << (c.file ? c.file : "no file");
    EXPECT_EQ(r.wanted(), c.wanted) << (c.file ? c.file : "no file");
  }
}

// Members are sorted at every depth, so "a" comes before "b" inside zeta; the toggle makes the
// folders list, which was absent.
TEST_F(RouteTest, AChangeIsWrittenSortedAndIndentedAndKeepsUnknownMembers) {
  settings(R"({"zeta": {"b": 1, "a": [true]}, "apps": [], "camera": true})");
  Route& r = make();
  r.flip("camera");
  r.toggle("folders", "/srv/data");
  EXPECT_EQ(readFile(r.settingsFile()),
            "{\n"
            "  \"apps\": [],\n"
            "  \"camera\": false,\n"
            "  \"folders\": [\n"
            "    \"/srv/data\"\n"
            "  ],\n"
            "  \"zeta\": {\n"
            "    \"a\": [\n"
            "      true\n"
            "    ],\n"
            "    \"b\": 1\n"
            "  }\n"
            "}\n");
}

TEST_F(RouteTest, AFileThatIsNotAnObjectIsReplacedByOneHoldingTheChange) {
  settings("[\"apps\"]");
  Route& r = make();
  r.toggle("apps", "Notes");
  EXPECT_EQ(settingsFile(), Json::parse(R"({"apps": ["Notes"]})"));
}

// From /a, /b, /a the first toggle drops only the leading /a; /c is not found, so it goes to the
// end.
TEST_F(RouteTest, ToggleRemovesTheFirstEqualElementOrAppends) {
  settings(R"({"folders": ["/a", "/b", "/a"]})");
  Route& r = make();
  r.toggle("folders", "/a");
  EXPECT_EQ(r.chosen("folders"), (std::vector<std::string>{"/b", "/a"}));
  r.toggle("folders", "/c");
  EXPECT_EQ(r.chosen("folders"), (std::vector<std::string>{"/b", "/a", "/c"}));
  r.flip("microphone");
  EXPECT_TRUE(r.on("microphone"));
}

TEST_F(RouteTest, TheSupportFolderIsMadeWithOwnerOnlyPermissions) {
  // Set before make so that Route works with this path, of which both folders are still to be
  // made.
  support = dir.file("deep/support");
  Route& r = make();
  r.flip("camera");
  EXPECT_TRUE(r.on("camera"));
  for (const auto& folder : {dir.file("deep"), support}) {
    struct stat found {};
    ASSERT_EQ(::stat(folder.c_str(), &found), 0) << folder;
    EXPECT_EQ(found.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(RouteTest, TheConnectionIsAvailableOnlyWithAnExecutableRuntime) {
  Route& r = make();
  EXPECT_FALSE(r.available());
  fs::path node = fs::path(bundle.path) / "Contents" / "Helpers" / "node";
  fs::create_directories(node);
  // Folders normally carry execute bits, so a check of permissions alone would take this one for a
  // runtime.
  EXPECT_FALSE(r.available()) << "a folder";
  fs::remove(node);
  writeFile(node.string(), "#!/bin/sh\n");
  EXPECT_FALSE(r.available()) << "not executable";
  fs::permissions(node, fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_TRUE(r.available());
}

TEST_F(RouteTest, LinksAreHttpsOnlyAndCarryTheDeviceOnceItIsKnown) {
  edition(R"({"links": [
    {"title": "Plain", "url": "http://example.com/"},
    {"title": "Dashboard", "url": "https://example.com/dash"},
    {"title": "Device", "url": "https://example.com/d?id={device}&again={device}"},
    {"title": "No address"},
    {"url": "https://example.com/untitled"},
    {"title": "Broken", "url": "https://exa mple.com/"},
    {"title": "Other", "url": "https://example.com/{other}"},
    {"title": "Hostless", "url": "https:///path"}
  ], "other": 1})");
  Route& r = make();
  // Only Dashboard passes at first. Device waits for an identity; the others fail for plain http,
  // a missing member, a space in the host, an unknown placeholder or no host.
  std::vector<Link> dashboard{{"Dashboard", "https://example.com/dash"}};
  EXPECT_EQ(r.links(), dashboard) << "no identity file";
  workFile(".quorvane/control-machine", " \n\t");
  EXPECT_EQ(r.links(), dashboard) << "a blank identity";
  // Every character but the unreserved ones is encoded: the identity cannot move the link elsewhere.
  workFile(".quorvane/control-machine", "  my mac/#1\n");
  // White space is cut from the ends but kept inside, where it becomes %20; "/" gives %2F and "#"
  // gives %23, at both placeholders.
  std::vector<Link> both{dashboard[0], {"Device", "https://example.com/d?id=my%20mac%2F%231&again=my%20mac%2F%231"}};
  EXPECT_EQ(r.links(), both);
  workFile(".quorvane/control-machine", "evil.example/x?@#-._~");
  EXPECT_EQ(r.links()[1].address,
            "https://example.com/d?id=evil.example%2Fx%3F%40%23-._~&again=evil.example%2Fx%3F%40%23-._~");

  // An identity that is not UTF-8 cannot be read, and one of white space of any script is none.
  for (const char* unusable : {"my\xffmac", "\xc3", "\xc2\xa0\xe3\x80\x80\n\xe2\x80\xa8", "\xe2\x80\x83 \t"}) {
    // The byte ff never occurs in UTF-8 and c3 lacks its second byte; the other two hold only
    // white space, such as U+00A0, U+3000 and U+2028.
    workFile(".quorvane/control-machine", unusable);
    EXPECT_EQ(r.links(), dashboard) << unusable;
  }
  workFile(".quorvane/control-machine", "\xe3\x80\x80mac\xc2\xa0\n");
  EXPECT_EQ(r.links()[1].address, "https://example.com/d?id=mac&again=mac");
}

// A wrong type spoils the whole list, whereas an entry that merely lacks its title or address, as
// in the test above, is left out alone.
TEST_F(RouteTest, OneLinkThatIsNotAllStringsLosesThemAll) {
  Route& r = make();
  for (const char* file :
       {R"({"links": [{"title": "A", "url": "https://a.example"}, {"title": "B", "url": 5}]})",
        R"({"links": [{"title": "A", "url": "https://a.example"}, "https://b.example"]})",
        R"({"links": {"title": "A", "url": "https://a.example"}})", R"([{"links": []}])", "not json"}) {
    edition(file);
    EXPECT_TRUE(r.links().empty()) << file;
  }
  fs::remove(resources() + "/edition.json");
  EXPECT_TRUE(r.links().empty());
}

TEST_F(RouteTest, TheEditionsWordingReplacesTheNotConnectedSentence) {
  Route& r = make();
  EXPECT_EQ(r.status(), "This computer is not connected");
  edition(R"({"wording": {"firstRun": "Sign in to start", "connected": "Linked"}})");
  EXPECT_EQ(r.status(), "Sign in to start");
  // A firstRun that is not a string is passed over, and the built-in sentence returns.
  edition(R"({"wording": {"firstRun": 7}})");
  EXPECT_EQ(r.status(), "This computer is not connected");
  settings(R"({"connect": true})");
  // Wanting the connection is enough for this sentence; no runtime has been started here.
  EXPECT_EQ(r.status(), "Connecting…");
}

}  // namespace qc
