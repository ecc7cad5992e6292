// Keeping the recordings folder within its age and size limits, and clearing what is remembered.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "access/references.h"
#include "base/clock.h"
#include "input/pointer.h"
#include "base/failure.h"
#include "process/globals.h"
#include "recording/kept.h"
#include "request/parse.h"
#include "tests/support/child.h"
#include "base/json_value.h"

namespace qc {

namespace {
constexpr int64_t GiB = int64_t(1) << 30;

// Sets an entry's date to `age` seconds before `at`.
void touch(const std::string& path, double at, double age) {
  const double when = at - age;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((when - std::floor(when)) * 1e9);
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A file of `bytes` (sparse: it takes no room) last changed `age` seconds before `at`.
void file(const std::string& path, int64_t bytes, double at, double age) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, bytes), 0);
  ::close(fd);
  touch(path, at, age);
}

// A recording's file name.
std::string recordingFile(const std::string& id) { return "20240101-000000-" + id + ".mp4"; }

std::set<std::string> names(const std::string& folder) {
  std::set<std::string> found;
  for (const auto& entry : entries(folder)) found.insert(entry.name);
  return found;
}
}  // namespace

TEST(Prune, RemovesTheOldThenTheOldestUntilBelowTheLimit) {
  TempDir dir;
  const double at = now();
  file(dir.file("20240101-000000-A.mp4"), GiB, at, 300);
  file(dir.file("20240101-000000-B.mp4"), GiB, at, 200);
  file(dir.file("20240101-000000-C.mp4"), GiB, at, 100);
  // 3 GiB is over the limit: A goes; 2 GiB is at it: B goes too.
  EXPECT_EQ(pruneFolder(dir.path(), {}, 2 * GiB, at), GiB);
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{"20240101-000000-C.mp4"}));
}

TEST(Prune, SparesRunningFilesAndRemovesWhatIsOlderThanADay) {
  TempDir dir;
  const double at = now();
  file(dir.file("20240101-000000-old.mp4"), 10, at, 25 * 3600);
  file(dir.file("20240101-000000-day.mp4"), 10, at, 23 * 3600);
  file(dir.file("20240101-000000-running-old.mp4"), 10, at, 30 * 3600);
  // Only regular files named as recordings are recordings: the rest stays, however old.
  file(dir.file(".hidden"), 5, at, 26 * 3600);
  std::filesystem::create_directory(dir.file("20240101-000000-folder.mp4"));
  file(dir.file("20240101-000000-folder.mp4/inside"), 1, at, 0);
  touch(dir.file("20240101-000000-folder.mp4"), at, 27 * 3600);
  const std::set<std::string> running{dir.file("20240101-000000-running-old.mp4")};
  const int64_t left = pruneFolder(dir.path(), running, GiB, at);
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{"20240101-000000-day.mp4", "20240101-000000-running-old.mp4"}));
  EXPECT_TRUE(std::filesystem::exists(dir.file(".hidden")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("20240101-000000-folder.mp4/inside")));
  EXPECT_EQ(left, 20);
}

TEST(Prune, RunningFilesAloneCanKeepTheTotalAtTheLimit) {
  TempDir dir;
  const double at = now();
  file(dir.file("20240101-000000-running.mp4"), 2 * GiB, at, 100);
  file(dir.file("20240101-000000-other.mp4"), 10, at, 50);
  EXPECT_EQ(pruneFolder(dir.path(), {dir.file("20240101-000000-running.mp4")}, 2 * GiB, at), 2 * GiB);
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{"20240101-000000-running.mp4"}));
  // With no room at all, everything that is not running goes.
  file(dir.file("20240101-000000-another.mp4"), 0, at, 10);
  EXPECT_EQ(pruneFolder(dir.path(), {dir.file("20240101-000000-running.mp4")}, 0, at), 2 * GiB);
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{"20240101-000000-running.mp4"}));
  // A folder that is not there holds nothing.
  EXPECT_EQ(pruneFolder(dir.file("nothing"), {}, 0, at), 0);
}

TEST(Kept, NewestFirstAndEqualDatesInListingOrder) {
  TempDir dir;
  const double at = now();
  file(dir.file(recordingFile("a")), 1, at, 30);
  file(dir.file(recordingFile("b")), 2, at, 10);
  file(dir.file(recordingFile("c")), 3, at, 10);
  file(dir.file(recordingFile("d")), 4, at, 20);
  RECORDINGS = dir.path();
  auto listing = entries(dir.path());
  auto list = work.sync([] { return kept(); });  // it looks at the running recordings, on `work`
  ASSERT_EQ(list.size(), 4u);
  // b and c share a date: their order is the folder's.
  std::vector<std::string> tied;
  for (const auto& entry : listing)
    if (entry.name == recordingFile("b") || entry.name == recordingFile("c")) tied.push_back(entry.name);
  EXPECT_EQ(list[0].name, tied[0]);
  EXPECT_EQ(list[1].name, tied[1]);
  EXPECT_EQ(list[2].name, recordingFile("d"));
  EXPECT_EQ(list[3].name, recordingFile("a"));
  EXPECT_EQ(list[3].bytes, 1);
}

TEST(Clear, CacheForgetsReferencesAndPositionsButNotTheirNumbering) {
  work.sync([] {
    references().byRef["e1"] = Known{};
    references().byRef["e2"] = Known{};
    references().given = 2;
    (*pointer)["com.example.a"] = Point{1, 2};
    EXPECT_EQ(clear(clearRequest({{"what", "cache"}})), (Json{{"removed", 2}}));
    EXPECT_TRUE(references().byRef.empty());
    EXPECT_TRUE(references().refOf.empty());
    EXPECT_TRUE(pointer->empty());
    EXPECT_EQ(references().given, 2);
    EXPECT_EQ(clear(clearRequest({{"what", "cache"}})), (Json{{"removed", 0}}));
    for (const Json& what : {Json("all"), Json(nullptr), Json(1)}) {
      try {
        clear(clearRequest({{"what", what}}));
        FAIL() << what.dump();
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.message, "`what` is recordings or cache");
      }
    }
    EXPECT_THROW(clear(clearRequest(Json::object())), Failure);
  });
}

}  // namespace qc
