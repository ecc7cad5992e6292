#pragma once
// The recordings kept in RECORDINGS: bounded by age and total size, listed, reported and cleared.
// Files being written by a running recorder are never removed. Runs on `work`.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "request/requests.h"

namespace qc {

// How old a kept recording may grow before the next recording removes it.
inline constexpr double KEPT_SECONDS = 86400;

// Whether a name has the form of the recordings' files, yyyyMMdd-HHmmss-<id>.mp4. Only regular
// files of that form are recordings: nothing else in the folder is listed, counted or removed.
bool isRecordingFile(const std::string& name);

// One recording in the folder.
struct KeptRecording {
  std::string name;  // file name, extension included
  int64_t bytes = 0;
  double at = 0;  // modification date
};

// The recordings in `folder` whose size and date can be read, in the order the file system lists
// them; none when it cannot be listed or is a link.
std::vector<KeptRecording> entries(const std::string& folder);

// Removes from `folder` what is older than KEPT_SECONDS, then the oldest until the total is below
// `limit`, sparing the files whose full paths are in `running`. Answers the bytes that stay.
int64_t pruneFolder(const std::string& folder, const std::set<std::string>& running, int64_t limit, double now);

// pruneFolder on RECORDINGS, sparing the running recordings, below KEPT_BYTES.
int64_t prune();

// The sentence refusing RECORDINGS when it is not this user's own folder (a link, another user's);
// nothing when it is ours or missing.
std::optional<std::string> recordingsRefused();

// Every kept recording, newest first; entries of equal dates in listing order. None while the
// folder is refused.
std::vector<KeptRecording> kept();

// Removes every kept recording that is not running; answers how many went. Fails with the
// refusal when the folder is not ours.
int64_t deleteRecordings();

// The "storage" command: the folder, its bytes and limit, the references held and the recordings.
Json storage();

// The "clear" command: {"what": "recordings"} removes the recordings that are not running,
// {"what": "cache"} forgets the element references and pointer positions.
Json clear(const ClearRequest& request);

}  // namespace qc
