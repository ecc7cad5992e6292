// Alerts and the folder picker through zenity: a fake zenity first on PATH shows what it was given
// and answers as the test says; with no zenity at all, nobody can choose.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/linux/tray/zenity.h"
#include "tests/support/child.h"

namespace qc {

namespace {
// The answer to an alert is an index into its buttons: here 0 is Delete and 1 is Cancel.
const Alert DELETE_ALL{"Delete all recordings?",
                       "They are removed from this Mac and cannot be brought back. A recording that is still "
                       "running is kept.",
                       {"Delete", "Cancel"},
                       true};

// Each test decides through PATH which zenity is found: the script written by fake(), or none. The
// code under test then runs it as a real program, and arguments() reads back what the script was
// given. PATH belongs to the whole process, so it is saved before each test and put back after it.
class ZenityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    // Copied, because the pointer from getenv may not survive the setenv calls that follow. A
    // missing PATH counts as an empty one, as a string cannot be made from null.
    saved = path ? path : "";
  }
  void TearDown() override { ::setenv("PATH", saved.c_str(), 1); }
  // zenity prints `out` and ends with `status`; it records its arguments, one after another,
  // each ended by a NUL byte.
  void fake(const std::string& out, int status) {
    // The output goes through a file that the script prints with cat, so it needs no quoting for
    // the shell.
    writeFile(dir.file("out"), out);
    // printf repeats its format for each argument, which puts a NUL after every one. Newlines
    // could not separate them, since an alert's text contains some itself. Each run overwrites the
    // record of the one before.
    writeFile(dir.file("zenity"), "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + dir.file("args") + "'\ncat '" +
                                      dir.file("out") + "'\nexit " + std::to_string(status) + "\n");
    ::chmod(dir.file("zenity").c_str(), 0755);
    ::setenv("PATH", (dir.path() + ":" + saved).c_str(), 1);
  }
  // Splits the record at its NUL bytes. An empty argument is kept as an empty string, and bytes
  // after the last NUL would be dropped.
  std::vector<std::string> arguments() {
    std::vector<std::string> out;
    std::string all = readFile(dir.file("args")), each;
    for (char c : all) {
      if (c) {
        each += c;
        continue;
      }
      out.push_back(each);
      each.clear();
    }
    return out;
  }
  // The script and its files live in the first directory; the second stays empty, to serve as a
  // PATH without zenity.
  TempDir dir, empty;
  std::string saved;
};

TEST_F(ZenityTest, AlertsShowTheirTextsAndButtonsAndTakeTheAnswer) {
  struct Case {
    Alert alert;
    std::string out;
    int status;
    std::vector<std::string> arguments;
    size_t answer;
  };
  // A blank line joins the message and the informative text. An alert without the latter shows its
  // message alone, as the next one does.
  const std::string deleteText = DELETE_ALL.message + "\n\n" + DELETE_ALL.informative;
  const std::vector<std::string> deleteArguments{"--question", "--no-markup", "--text=" + deleteText,
                                                 "--ok-label=Delete", "--cancel-label=Cancel"};
  // The first button becomes the OK label, the last the cancel label and the one between an extra
  // button. Status 0 therefore answers 0. Status 1 answers 1 when "Later" was printed, and 2, the
  // last button, when nothing was. The < and & arrive unescaped beside --no-markup.
  const Alert three{"Save <changes> & go?", "", {"Save", "Later", "Don't Save"}, false};
  const std::vector<std::string> threeArguments{"--question",
                                                "--no-markup",
                                                "--text=Save <changes> & go?",
                                                "--ok-label=Save",
                                                "--cancel-label=Don't Save",
                                                "--extra-button=Later"};
  const std::vector<Case> cases{
      {DELETE_ALL, "", 0, deleteArguments, 0},
      {DELETE_ALL, "", 1, deleteArguments, 1},
      {three, "Later\n", 1, threeArguments, 1},
      {three, "", 1, threeArguments, 2},
      {three, "", 0, threeArguments, 0},
      // A single button (none given is "OK"): an error dialog.
      {Alert{"Helper is already running", "", {}, false},
       "",
       0,
       {"--error", "--no-markup", "--text=Helper is already running", "--ok-label=OK"},
       0},
  };
  for (const auto& each : cases) {
    fake(each.out, each.status);
    EXPECT_EQ(zenityAlert(each.alert), each.answer) << each.alert.message << " " << each.status;
    EXPECT_EQ(arguments(), each.arguments) << each.alert.message;
  }
}

TEST_F(ZenityTest, ThePickerGivesTheChosenFolderOrNothing) {
  fake("/home/ada/My Projects\n", 0);
  // The newline that ends the output is removed, and the space inside the path is kept.
  EXPECT_EQ(zenityFolder(), "/home/ada/My Projects");
  EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection", "--directory", "--ok-label=Allow"}));
  fake("", 1);
  EXPECT_EQ(zenityFolder(), std::nullopt);
}

TEST_F(ZenityTest, WithoutZenityNobodyChoosesAndStandardErrorSaysWhy) {
  ::setenv("PATH", empty.path().c_str(), 1);
  // Capturing starts before both calls, so the text compared below holds one line from each, in
  // order.
  testing::internal::CaptureStderr();
  // The confirmation answers "Cancel", never the destructive default.
  EXPECT_EQ(zenityAlert(DELETE_ALL), 1u);
  EXPECT_EQ(zenityFolder(), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zenity is not installed (not found on PATH); the alert \"Delete all recordings?\" is answered "
            "\"Cancel\"\n"
            "zenity is not installed (not found on PATH); no folder is chosen\n");
}

TEST_F(ZenityTest, AZenityThatCannotShowItsDialogIsNobodyChoosing) {
  // Status 255 is neither of the two answers, 0 and 1. It is reported on standard error and then
  // answered with Cancel, as when zenity is not found.
  fake("", 255);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zenityAlert(DELETE_ALL), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zenity could not show the dialog (exit status 255); the alert \"Delete all recordings?\" is answered "
            "\"Cancel\"\n");
}
}  // namespace

}  // namespace qc
