// Applications on the headless desktop: the running widget factory with its entry's id and name,
// installed entries, and starting one.

#include <filesystem>
#include <future>

#include "tests/linux/gtk_support.h"

namespace qc {

namespace {
using Applications = OnGtk;

TEST_F(Applications, TheWidgetFactoryRunsAsAnOrdinaryApplicationUnderItsEntry) {
  auto apps = workspace().running();
  auto factory = std::find_if(apps.begin(), apps.end(), [](const RunningApp& a) { return a.pid == pid(); });
  // Must stop the test here: the lines below dereference the iterator, which is not allowed for
  // end().
  ASSERT_NE(factory, apps.end());
  EXPECT_EQ(factory->id, "gtk3-widget-factory");
  EXPECT_EQ(factory->name, "Widget Factory");
  EXPECT_TRUE(factory->regular);
  EXPECT_FALSE(factory->terminated);
}

TEST_F(Applications, EntriesInTheUsersFolderAreListedAndStarted) {
  // The variable has to be set by now, since a std::string cannot be built from a null pointer.
  std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  std::filesystem::create_directories(folder);
  std::string marker = desktop_->file("started");
  // The space in the name is deliberate: the program's path only survives if the quotes in Exec
  // are honoured.
  std::string script = desktop_->file("start me.sh");
  // The script writes its first two arguments and the path of the entry it was launched from into
  // the file named by the third, so one line shows both how Exec was split and which entry was
  // used.
  writeFile(script, "#!/bin/sh\necho \"$1|$2|$GIO_LAUNCHED_DESKTOP_FILE\" > \"$3\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The quotes keep "two words" a single argument, and %U adds nothing because no files are
  // passed.
  writeFile(folder + "/test.starter.desktop", "[Desktop Entry]\nType=Application\nName=Starter\nExec=\"" + script +
                                                  "\" --one \"two words\" \"" + marker + "\" %U\n");
  writeFile(folder + "/test.hidden.desktop",
            "[Desktop Entry]\nType=Application\nName=Hidden\nExec=true\nNoDisplay=true\n");

  auto entries = workspace().entries(folder);
  ASSERT_TRUE(entries);
  // Two entries were written but NoDisplay keeps Hidden out of the list. The count covers the
  // whole folder, which other tests of this suite write to as well.
  ASSERT_EQ(entries->size(), 1u);
  // The listed name comes from the Name key with ".app" added, the id from the file name without
  // ".desktop".
  EXPECT_EQ(entries->front().entry, "Starter.app");
  EXPECT_EQ(entries->front().id, "test.starter");
  EXPECT_EQ(workspace().applicationFolders().front(), folder);

  auto location = workspace().locate("test.starter");
  ASSERT_TRUE(location);
  // An entry kept out of menus can still be started by its id.
  EXPECT_TRUE(workspace().locate("test.hidden"));
  EXPECT_FALSE(workspace().locate("test.nothing"));

  // The callback captures this by reference, so it must outlive the call. Taking the future after
  // open() is fine even if the outcome is already set, because the promise keeps it.
  std::promise<std::optional<std::string>> outcome;
  workspace().open(*location, [&](std::optional<std::string> error) { outcome.set_value(error); });
  auto done = outcome.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(done.get(), std::nullopt);
  // A start without error does not mean the script has finished. The shell creates the marker
  // before echo writes to it, so its existence alone would let an empty file through.
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker) && !readFile(marker).empty(); }));
  EXPECT_EQ(readFile(marker), "--one|two words|" + folder + "/test.starter.desktop\n");
}

TEST_F(Applications, AnEntryWhoseProgramIsMissingCannotBeStarted) {
  std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  std::filesystem::create_directories(folder);
  writeFile(folder + "/test.broken.desktop", "[Desktop Entry]\nType=Application\nName=Broken\nExec=/no/such/app\n");
  // Locating only needs the entry; the missing program is reported by open(), in an error that
  // names its path.
  auto location = workspace().locate("test.broken");
  ASSERT_TRUE(location);
  std::promise<std::optional<std::string>> outcome;
  workspace().open(*location, [&](auto error) { outcome.set_value(error); });
  auto error = outcome.get_future().get();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("/no/such/app"), std::string::npos);
}

TEST_F(Applications, TheMachineIsLinuxAndTheDisplayAnswers) {
  EXPECT_EQ(machine().words().system, "linux");
  EXPECT_EQ(machine().words().thisMachine, "this computer");
  EXPECT_TRUE(capture().allowed());
}
}  // namespace

}  // namespace qc
