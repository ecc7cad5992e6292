// Files written for a compositor (KWin's desktop entry): what goes in is escaped for the format,
// and a link at the path is replaced, never written through.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/kwin/kwin_trust.h"
#include "tests/support/child.h"

namespace qc {

namespace fs = std::filesystem;

namespace {
// The program an Exec value runs, read back as a desktop environment reads it: the string escapes
// first, then the quoting of the Exec key. Nothing when the value is not one word.
std::optional<std::string> execProgram(const std::string& value) {
  // First pass, the string escapes: a doubled backslash becomes one, \s a space, and any other
  // escaped character stands for itself. A lone backslash at the very end is kept.
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    char next = value[++i];
    unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  std::string program;
  // Second pass, the quoting. For the file text "/opt/a \\"b\\"/qc" the first pass left "/opt/a
  // \"b\"/qc", and this one drops the outer quotes and the remaining backslashes, giving /opt/a
  // "b"/qc.
  if (!unescaped.empty() && unescaped.front() == '"') {
    size_t i = 1;
    for (; i < unescaped.size() && unescaped[i] != '"'; ++i) {
      if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
      program += unescaped[i];
    }
    // A missing closing quote is refused here too: the loop then stops at size(), so i + 1 is past
    // it.
    if (i + 1 != unescaped.size()) return std::nullopt;  // something after the closing quote
  } else {
    // Unquoted, each of these characters would split the word or need quoting, so the value is not
    // one plain word.
    if (unescaped.find_first_of(" \t\n\"'\\$`") != std::string::npos) return std::nullopt;
    program = unescaped;
  }
  std::string unpercented;
  for (size_t i = 0; i < program.size(); ++i) {
    // Third pass, the field codes: %% is a literal percent sign, while a single % at the end or
    // before another character is a field code or malformed. The ++i in the condition steps onto
    // the second %, which is then appended once, so /tmp/100%%/%%f reads as /tmp/100%/%f.
    if (program[i] == '%' && (i + 1 == program.size() || program[++i] != '%')) return std::nullopt;
    unpercented += program[i];
  }
  return unpercented;
}

// The keys of a desktop entry's lines, in order.
std::vector<std::string> keys(const std::string& entry) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start < entry.size()) {
    size_t end = entry.find('\n', start);
    // On a last line without a newline, end is npos and substr clamps the huge length to the rest
    // of the text.
    std::string line = entry.substr(start, end - start);
    // A line without '=' is kept whole, which is how the group header appears among the keys and
    // why a stray line would show up too.
    found.push_back(line.substr(0, line.find('=')));
    start = end == std::string::npos ? entry.size() : end + 1;
  }
  return found;
}

// Compared whole, so an extra, missing or reordered line fails the test.
const std::vector<std::string> ENTRY_KEYS = {"[Desktop Entry]",
                                             "Type",
                                             "Name",
                                             "Exec",
                                             "NoDisplay",
                                             "X-KDE-Wayland-Interfaces",
                                             "X-KDE-DBUS-Restricted-Interfaces"};
}  // namespace

TEST(KwinTrustEntry, AnyRepresentablePathIsOneExecWordThatRunsIt) {
  // Each path holds something that one of the three layers treats specially. The one with newlines
  // would add its own Exec and Name lines if they were written raw, which the comparison of keys
  // would show.
  const char* paths[] = {
      "/usr/bin/quorvane-control",
      "/opt/Quorvane Control/bin/quorvane-control",
      "/tmp/a\"b/quorvane-control",
      "/tmp/x\nExec=/bin/evil\nName=evil/quorvane-control",
      "/tmp/$HOME`id`\\x\\n/quorvane-control",
      "/tmp/100%/%f/quorvane-control",
      "/tmp/tab\there\rand/ée☃/quorvane-control",
      "/tmp/'quoted' ; (x) | y & z < > ~ * ? #/quorvane-control",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    auto entry = kwinTrustEntry(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(keys(*entry), ENTRY_KEYS);  // nothing injected
    // Searching with the newline ties the match to the start of a line; 6 is the length of
    // "\nExec=", so exec is where the value begins.
    size_t exec = entry->find("\nExec=") + 6;
    EXPECT_EQ(execProgram(entry->substr(exec, entry->find('\n', exec) - exec)), path);
  }
  // The exact text matters as well as the round trip: a plain path stays unquoted, and in a quoted
  // one the backslash before each inner quote is itself doubled by the string escape.
  EXPECT_EQ(desktopExec("/usr/bin/quorvane-control"), "/usr/bin/quorvane-control");
  EXPECT_EQ(desktopExec("/opt/a \"b\"/qc"), "\"/opt/a \\\\\"b\\\\\"/qc\"");
}

TEST(KwinTrustEntry, APathADesktopFileCannotHoldIsRefusedWithASentence) {
  TempDir dir;
  for (const char* path : {"/tmp/bell\a/quorvane-control", "/tmp/\x1b[31m/quorvane-control", "/tmp/\xff\xfe/qc"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(desktopExec(path), std::nullopt);
    EXPECT_EQ(writeKwinTrustEntry(dir.path(), path),
              "the helper's path holds characters a desktop file cannot carry (control characters, or bytes that "
              "are not UTF-8); install the helper under another path");
  }
  // One folder serves all the refused paths, so this shows that none of them left even a partial
  // file.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(KwinTrustEntry, WhatIsAtThePathIsReplacedAndALinksTargetIsNeverWritten) {
  // `lay` prepares what the writer finds at `path`. The link to nothing would create `elsewhere`
  // if written through, and the pipe would block a plain open for reading, since nobody has it
  // open for writing.
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& elsewhere)> lay;
  } cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}},
      {"an old entry",
       [](const std::string& path, const std::string&) { writeFile(path, "[Desktop Entry]\nExec=/old\n"); }},
      {"a link to another file",
       [](const std::string& path, const std::string& elsewhere) {
         writeFile(elsewhere, "someone else's\n");
         fs::create_symlink(elsewhere, path);
       }},
      {"a link to nothing yet",
       [](const std::string& path, const std::string& elsewhere) { fs::create_symlink(elsewhere, path); }},
      {"a pipe nobody writes", [](const std::string& path, const std::string&) { ::mkfifo(path.c_str(), 0600); }},
  };
  // The space and the quotes send the entry through the quoting and escaping as well.
  const std::string executable = "/opt/Quorvane \"Control\"/quorvane-control";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string folder = dir.file("applications"), elsewhere = dir.file("elsewhere");
    fs::create_directory(folder);
    const std::string path = folder + "/quorvane-control-kwin.desktop";
    c.lay(path, elsewhere);
    // Taken after lay and before the write, so that a target created through the dangling link
    // counts as a change.
    const bool hadElsewhere = fs::exists(elsewhere);
    // Nothing returned means success; a failure comes back as a sentence.
    EXPECT_EQ(writeKwinTrustEntry(folder, executable), std::nullopt);
    // symlink_status does not follow links, so a link left in place fails here even if its target
    // is a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(readFile(path), *kwinTrustEntry(executable));
    EXPECT_EQ(fs::exists(elsewhere), hadElsewhere);
    if (hadElsewhere) {
      EXPECT_EQ(readFile(elsewhere), "someone else's\n");
    }
    // Only the entry is left in the folder: no new file that was renamed or given up.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // Written once: a second call finds it as it should be.
    auto before = fs::last_write_time(path);
    EXPECT_EQ(writeKwinTrustEntry(folder, executable), std::nullopt);
    EXPECT_EQ(fs::last_write_time(path), before);
  }
}

}  // namespace qc
