// Desktop entries: how an entry file reads, how its command line is split, and how a process is
// matched to the entry it was started from.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/linux/applications/desktop_entries.h"
#include "platform/linux/applications/detached.h"
#include "tests/support/child.h"

namespace qc {

namespace {
using Args = std::vector<std::string>;

TEST(DesktopEntries, CommandLinesAreSplitAsTheFormatQuotesThemWithoutFieldCodes) {
  // The result is compared as an optional, so a refused line (nullopt) differs from an empty
  // argument list. A field code standing alone leaves no argument behind, as in "app %i %c %k
  // --x", which gives two. One inside a word leaves the rest, so "--file=%f" becomes "--file=". A
  // line with nothing left after that, such as "%U", is refused.
  struct Case {
    std::string exec;
    std::optional<Args> args;
  } cases[] = {
      {"gedit %U", Args{"gedit"}},
      {"/usr/bin/app --new-window %f", Args{"/usr/bin/app", "--new-window"}},
      {"app %i %c %k --x", Args{"app", "--x"}},
      {R"("/opt/my app/run" --title "a \"b\" \\ c")", Args{"/opt/my app/run", "--title", R"(a "b" \ c)"}},
      {"app 100%% --done", Args{"app", "100%", "--done"}},
      {"app --file=%f", Args{"app", "--file="}},
      {"  spaced\targs  ", Args{"spaced", "args"}},
      {R"(app "unclosed)", std::nullopt},
      {"%U", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commandLine(c.exec), c.args) << c.exec;
}

TEST(DesktopEntries, ALinkOrFileTakesTheirFieldCodesOrComesLast) {
  EXPECT_EQ(commandLine("browser %u", "https://x.test/"), (Args{"browser", "https://x.test/"}));
  // The link and the path are passed separately. %F takes the path as one argument with its space
  // kept, neither split again nor in the %20 form of the link.
  EXPECT_EQ(commandLine("files %F", "file:///tmp/a%20b", "/tmp/a b"), (Args{"files", "/tmp/a b"}));
  // With no field code to fill, the link is added after the existing arguments rather than
  // dropped.
  EXPECT_EQ(commandLine("viewer --open", "https://x.test/"), (Args{"viewer", "--open", "https://x.test/"}));
}

TEST(DesktopEntries, EntriesAreShownOnlyWhenMeantForMenus) {
  // A complete visible entry except for its name, so each case built on it is hidden by the one
  // line it adds. The last two cases are written out because they change the type or leave out
  // Exec.
  const std::string head = "[Desktop Entry]\nType=Application\nExec=true\n";
  struct Case {
    std::string text;
    bool shown;
  } cases[] = {
      {head + "Name=Shown\n", true},
      {head + "Name=Hidden away\nNoDisplay=true\n", false},
      {head + "Name=Deleted\nHidden=true\n", false},
      {head + "Name=Elsewhere\nOnlyShowIn=NoSuchDesktop;\n", false},
      {head + "Name=Not here\nTryExec=/no/such/program\n", false},
      {"[Desktop Entry]\nType=Link\nName=A link\nURL=https://x.test/\n", false},
      {"[Desktop Entry]\nType=Application\nName=No command\n", false},
  };
  for (const auto& c : cases) {
    auto entry = parseDesktopEntry(c.text, "x", "/x.desktop");
    // An entry hidden from menus must still parse; only its shown flag is false. Text without the
    // [Desktop Entry] group, checked after the loop, gives no entry at all.
    ASSERT_TRUE(entry) << c.text;
    EXPECT_EQ(entry->shown, c.shown) << c.text;
  }
  EXPECT_FALSE(parseDesktopEntry("Name=No group\n", "x", "/x.desktop"));
}

TEST(DesktopEntries, TheNameIsInTheUsersLanguageWhenTheEntryHasIt) {
  // The second group has a plain Name too, so a parser that read past the first group would end
  // with "Not this one".
  std::string text =
      "# comment\n[Desktop Entry]\nName=Files\nName[de]=Dateien\nName[de_CH]=Dateie\nExec=files\n"
      "Type=Application\n[Desktop Action New]\nName=Not this one\n";
  const char* saved = std::getenv("LC_ALL");
  // Copied because the setenv calls below may invalidate the pointer from getenv. The pointer
  // itself is afterwards used only to tell unset from set.
  std::string keep = saved ? saved : "";
  ::setenv("LC_ALL", "de_AT.UTF-8", 1);
  // There is no Name[de_AT], so the language alone decides and Name[de] is taken.
  EXPECT_EQ(parseDesktopEntry(text, "x", "/x")->name, "Dateien");
  ::setenv("LC_ALL", "de_CH.UTF-8@euro", 1);
  // The encoding and the modifier are ignored in the lookup: de_CH.UTF-8@euro finds Name[de_CH],
  // which wins over Name[de].
  EXPECT_EQ(parseDesktopEntry(text, "x", "/x")->name, "Dateie");
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(parseDesktopEntry(text, "x", "/x")->name, "Files");
  if (saved)
    ::setenv("LC_ALL", keep.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

TEST(DesktopEntries, IdsComeFromThePathBelowTheFolder) {
  EXPECT_EQ(desktopId("org.gnome.Terminal.desktop"), "org.gnome.Terminal");
  // A folder below the applications folder becomes part of the id, with a dash for the slash. Dots
  // inside the name stay, as the case above shows.
  EXPECT_EQ(desktopId("kde4/konsole.desktop"), "kde4-konsole");
}

TEST(DesktopEntries, AProcessStartedFromAnEntryIsMatchedToIt) {
  TempDir home;
  std::filesystem::create_directories(home.file("applications/sub"));
  std::string path = home.file("applications/sub/sleeper.desktop");
  // The sleep outlasts the ten seconds allowed for the search below, yet ends by itself if the
  // test stops before killing it.
  writeFile(path, "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=sleep 30\n");
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  DesktopEntries entries;
  auto entry = entries.byId("sub-sleeper");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->path, path);

  Detached what;
  what.command = *commandLine(entry->exec);
  what.added["GIO_LAUNCHED_DESKTOP_FILE"] = path;
  // Names the variable that is to hold the new process's own pid. A child of that process would
  // inherit the value but have another pid, which is how the two are told apart.
  what.ownPid.push_back("GIO_LAUNCHED_DESKTOP_FILE_PID");
  // startDetached does not say which process it made: find the sleeper whose variables name it.
  ASSERT_EQ(startDetached(what), std::nullopt);
  pid_t found = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
      std::string environ = readFile(process.path().string() + "/environ");
      if (environ.find("GIO_LAUNCHED_DESKTOP_FILE=" + path) == std::string::npos) continue;
      std::string name = process.path().filename().string();
      // Variables in environ end with a NUL byte. Including it in the search keeps process 12 from
      // matching a value of 123. A folder name that isn't a number never gets as far as stoi,
      // since the variable holds a pid.
      if (environ.find("GIO_LAUNCHED_DESKTOP_FILE_PID=" + name + '\0') != std::string::npos) found = std::stoi(name);
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(found, 0) << "the started process names itself in GIO_LAUNCHED_DESKTOP_FILE_PID";
  // Matched while the sleeper still runs. The kill comes before the assertions on the result, so a
  // failed match doesn't leave it running.
  auto matched = entries.of(found, "", "", "");
  ::kill(found, SIGTERM);
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->id, "sub-sleeper");
  // A process that only inherited the variables (its pid differs) is not taken for the entry.
  EXPECT_FALSE(entries.of(::getpid(), "", "", ""));
  ::unsetenv("XDG_DATA_HOME");
}

TEST(DesktopEntries, AProgramReplacedWhileItRunsKeepsItsName) {
  TempDir folder;
  std::string program = folder.file("napper");
  // A private copy, so that the file can be deleted while it runs without touching the system's
  // own sleep.
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child must not return into the test runner, or the remaining tests would run twice. If
  // exec fails, _exit ends it without the parent's exit handlers and buffered output.
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The name is read once the child runs the copy, then again once the copy is gone, as after
  // a package upgrade.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Until exec succeeds the child is still the test binary, so the name has to be polled for.
  while (executableName(pid) != "napper" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // An expectation rather than an assertion, so that a failure still reaches the kill and waitpid
  // below.
  EXPECT_EQ(executableName(pid), "napper");
  std::filesystem::remove(program);
  // Linux adds " (deleted)" to the target of /proc/<pid>/exe once the file is unlinked; the name
  // must come back without it.
  EXPECT_EQ(executableName(pid), "napper");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(DesktopEntries, AProgramThatCannotStartSaysWhy) {
  Detached missing;
  missing.command = {"/no/such/program", "--flag"};
  // The result is empty on success and holds the error text on failure, so a true value here means
  // the start failed.
  auto error = startDetached(missing);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("/no/such/program"), std::string::npos);
  Detached nowhere;
  // The command itself can run, which leaves the folder as the only reason to fail.
  nowhere.command = {"true"};
  nowhere.folder = "/no/such/folder";
  EXPECT_TRUE(startDetached(nowhere));
}
}  // namespace

}  // namespace qc
