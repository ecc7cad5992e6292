#pragma once
// The file operations of the remote connection. All of them fail silently: the connection's files
// are a convenience, and a failure leaves the previous file in place.

#include <optional>
#include <string>

namespace qc {

// The whole regular file, or nothing when it cannot be read or is anything else (a link too, unless
// `followLink`: the files in the support folder are read only where they are).
std::optional<std::string> readWhole(const std::string& path, bool followLink = true);

// Creates `path` and every missing folder above it, each with permissions 0700; whether it is then
// this user's own folder (base/folders.h), in which alone the connection keeps files.
bool makeFolders(const std::string& path);

// Replaces the file at `path` with `bytes` so that a reader sees the old or the new file, never a
// part of one: the bytes go to a new file beside it, which is then renamed over it.
void replaceFile(const std::string& path, const std::string& bytes);

// Removes the new files replaceFile left beside `path` when the program ended before renaming them.
// Only the one instance serving at a time calls it, so none of them is still being written.
void removeLeftovers(const std::string& path);

// Appends `bytes` to the regular file at `path`, creating it (permissions 0600) when it is missing;
// a link there is not followed.
void appendFile(const std::string& path, const std::string& bytes);

}  // namespace qc
