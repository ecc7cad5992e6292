// The configuration module the runtime loads, checked as text and by loading it with node.

#include <filesystem>

#include "platform/bundle.h"
#include "process/globals.h"
#include "tests/route/fixture.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Cases store settings, have a refresh write the module through written(), and compare its exact
// text; loaded() then runs that module in node to show that the text also means what it should.
class ConfigModule : public RouteTest {
 protected:
  void SetUp() override { withRuntime(); }

  // Writes the module the way every refresh does and answers its text.
  std::string written() {
    // Keeping the route lets a case change the settings and call this again: resume() writes the
    // module anew from what the settings file holds by then.
    Route& r = route ? *route : make();
    r.resume();
    r.settle();
    return readFile(work() + "/quorvane.config.ts");
  }

  // The options the module hands to the plugin, as node sees them.
  Json loaded() {
    // Reads the module already in the work folder, so written() has to come first. The loader lets
    // node import the TypeScript file, and the script prints the configuration as JSON.
    std::string fixtures = std::string(QC_SOURCE_DIR) + "/tests/fixtures";
    auto done = runChild({nodePath(), "--no-warnings", "--experimental-loader", fixtures + "/ts_loader.mjs",
                          fixtures + "/load_config.mjs", work() + "/quorvane.config.ts"},
                         "");
    EXPECT_EQ(done.status, 0) << done.err;
    // Empty output is parsed as null, so a failed run is reported by the expectations with node's
    // error text and not by the parser.
    auto config = Json::parse(done.out.empty() ? "null" : done.out);
    EXPECT_EQ(config["name"], "control");
    EXPECT_EQ(config["plugins"][0]["name"], "computer-control");
    return config["plugins"][0]["options"];
  }

  // The text is compared byte for byte, so callers pass options already laid out as the module has
  // them: two spaces of indent and members in alphabetical order, as in apps, camera, helper.
  std::string expected(const std::string& options) const {
    std::string control = resources() + "/control";
    return "// Written by Quorvane Control. What is allowed here is chosen in its menu.\n"
           "import { defineConfig } from \"" +
           control + "/node_modules/@quorvane/harness/dist/index.js\";\n" + "import { computerControl } from \"" +
           control + "/index.ts\";\n\n" + "const options = " + options +
           ";\n\nexport default defineConfig({ name: \"control\", plugins: [computerControl(options)] });\n";
  }

  // The route runs inside the test process, so the helper command it writes names the test's own
  // executable.
  std::string helper = ownExecutable();
};
}  // namespace

// "apps" is given even when empty, unlike the other lists, which are left out in that case.
TEST_F(ConfigModule, WithoutSettingsOnlyAppsAndTheHelperAreGiven) {
  EXPECT_EQ(written(),
            expected("{\n  \"apps\": [],\n  \"helper\": [\n    \"" + helper + "\",\n    \"connect\"\n  ]\n}"));
  EXPECT_EQ(loaded(), Json::parse(R"({"apps": [], "helper": [")" + helper + R"(", "connect"]})"));
}

TEST_F(ConfigModule, SwitchesOffAndEmptyListsLeaveNoMember) {
  settings(R"({"camera": true, "microphone": false, "folders": [], "apps": ["Notes"]})");
  EXPECT_EQ(written(), expected("{\n  \"apps\": [\n    \"Notes\"\n  ],\n  \"camera\": true,\n  \"helper\": [\n    \"" +
                                helper + "\",\n    \"connect\"\n  ]\n}"));
  EXPECT_EQ(loaded(),
            Json::parse(R"({"apps": ["Notes"], "camera": true, "helper": [")" + helper + R"(", "connect"]})"));
}

TEST_F(ConfigModule, CodingFoldersStandInAnObjectOfTheirOwn) {
  settings(R"({"coding": ["/srv/code"]})");
  EXPECT_EQ(written(),
            expected("{\n  \"apps\": [],\n  \"coding\": {\n    \"folders\": [\n      \"/srv/code\"\n    ]\n  "
                     "},\n  \"helper\": [\n    \"" +
                     helper + "\",\n    \"connect\"\n  ]\n}"));
  settings(R"({"coding": ["/srv/code"], "folders": ["/srv/data"], "microphone": true})");
  // Called for its effect: without it loaded() would read the module written from the previous
  // settings.
  written();
  EXPECT_EQ(loaded(), Json::parse(R"({"apps": [], "coding": {"folders": ["/srv/code"]}, "folders": ["/srv/data"],
                                      "helper": [")" +
                                  helper + R"(", "connect"], "microphone": true})"));
}

TEST_F(ConfigModule, NamesAndPathsNeverLeaveTheirStringLiterals) {
  // The quote, backslash and line end each need escaping. If the text left its literal, node would
  // run the exit call and end with status 7, which loaded() reports.
  const std::string odd = "/srv/a\"b\\c\n\");process.exit(7);(\"";
  Json chosen = {{"folders", {odd}}, {"apps", {"Notes\"; throw 1; \""}}};
  settings(chosen.dump());
  std::string text = written();
  EXPECT_NE(text.find(R"("/srv/a\"b\\c\n\");process.exit(7);(\"")"), std::string::npos) << text;
  EXPECT_EQ(loaded(), Json::parse(R"({"apps": ["Notes\"; throw 1; \""], "folders": [)" + Json(odd).dump() +
                                  R"(], "helper": [")" + helper + R"(", "connect"]})"));
}

TEST_F(ConfigModule, ImportPathsAndTheApplicationsNameAreQuotedToo) {
  // A bundle whose path holds a double quote, and a name that holds a line end.
  std::filesystem::rename(bundle.path, dir.file("Odd \"Name\".app"));
  // The route takes the bundle's path when it is made, so the new path must be set before
  // written() makes it.
  bundle.path = dir.file("Odd \"Name\".app");
  std::string saved = NAME;
  // The name goes into a line comment, where a line end would turn the rest into code; the
  // expected text has a space in its place.
  NAME = "Evil\nprocess.exit(5)";
  std::string text = written();
  // NAME is shared by the whole test program, so it is put back before the expectations.
  NAME = saved;
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "// Written by Evil process.exit(5). What is allowed here is chosen in its menu.");
  EXPECT_NE(text.find("import { computerControl } from \"" + dir.path() +
                      "/Odd \\\"Name\\\".app/Contents/Resources/control/index.ts\";"),
            std::string::npos)
      << text;
  // Loading the module shows that the quoted import paths resolve and that the exit call in the
  // name did not run.
  EXPECT_EQ(loaded()["apps"], Json::array());
}

}  // namespace qc
