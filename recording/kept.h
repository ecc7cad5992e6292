#pragma once
// The recordings kept in RECORDINGS: bounded by age and total size, listed, reported and cleared.
// Files being written by a running recorder are never removed. Runs on `work`.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"

// How old a kept recording may grow before the next recording removes it.
inline constexpr double KEPT_SECONDS = 86400;

// One entry of the recordings folder, whatever its kind.
struct KeptRecording {
  std::string name;  // file name, extension included
  int64_t bytes = 0;
  double at = 0;     // modification date
};

// The entries of `folder` whose size and date can be read, in the order the file system lists them;
// none when it cannot be listed.
std::vector<KeptRecording> entries(const std::string& folder);

// Removes from `folder` what is older than KEPT_SECONDS, then the oldest until the total is below
// `limit`, sparing the files whose full paths are in `running`. Answers the bytes that stay.
int64_t pruneFolder(const std::string& folder, const std::set<std::string>& running, int64_t limit, double now);

// pruneFolder on RECORDINGS, sparing the running recordings, below KEPT_BYTES.
int64_t prune();

// Every kept recording, newest first; entries of equal dates in listing order.
std::vector<KeptRecording> kept();

// Removes every kept recording that is not running; answers how many went.
int64_t deleteRecordings();

// The "storage" command: the folder, its bytes and limit, the references held and the recordings.
Json storage();

// The "clear" command: {"what": "recordings"} removes the recordings that are not running,
// {"what": "cache"} forgets the element references and pointer positions.
Json clear(const Json& params);
