// Which commands start a Chromium-based program, and where the switch that makes it show its pages
// goes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/linux/applications/chromium_switch.h"
#include "tests/support/child.h"
#include "base/json_value.h"

namespace qc {

namespace {
using Args = std::vector<std::string>;
const std::string SWITCH = RENDERER_ACCESSIBILITY;

// An executable file (a script is enough: it is never run).
void program(const std::string& path) {
  writeFile(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), 0755);
}
}  // namespace

TEST(ChromiumSwitch, ChromiumBasedProgramsGetItOnceAfterTheProgram) {
  TempDir root;
  // An Electron application: its binary beside Chromium's resource pack, started through a link.
  std::filesystem::create_directories(root.file("electron"));
  program(root.file("electron/notes"));
  writeFile(root.file("electron/chrome_100_percent.pak"), "");
  std::filesystem::create_symlink(root.file("electron/notes"), root.file("notes"));
  // The same program with no pack beside it is some other program.
  program(root.file("plain"));

  struct Case {
    Args command, expected;
  };
  const Case cases[] = {
      {{"chromium", "file:///a.html"}, {"chromium", SWITCH, "file:///a.html"}},
      {{"/usr/bin/google-chrome-stable", "--incognito"}, {"/usr/bin/google-chrome-stable", SWITCH, "--incognito"}},
      {{"env", "LANG=C", "A=b", "brave-browser"}, {"env", "LANG=C", "A=b", "brave-browser", SWITCH}},
      {{root.file("notes"), "x"}, {root.file("notes"), SWITCH, "x"}},
      {{"chromium", SWITCH, "a"}, {"chromium", SWITCH, "a"}},
      {{root.file("plain"), "x"}, {root.file("plain"), "x"}},
      {{"gedit", "chromium"}, {"gedit", "chromium"}},
      {{"env", "A=b"}, {"env", "A=b"}},
      {{}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(withRendererAccessibility(c.command), c.expected) << ::testing::PrintToString(c.command);
}

}  // namespace qc
