#pragma once
// Folders the program makes for itself: only the user who runs it may enter them.

#include <optional>
#include <string>

namespace qc {

// Makes `path` and every missing parent with permissions 0700; folders that exist are left as they
// are. Throws std::system_error naming the folder that could not be made.
void createFolders(const std::string& path);

// Whether `path` is this program's own folder: a real folder (not a link) owned by the user who runs
// it, in a folder where nobody else may replace it. Group and other permissions are taken off it.
// Answers nothing when it is (or, with `missingIsOwn`, when it is missing), else the sentence that
// says which folder cannot be used and why. Another user who made the folder first, or a link put in
// its place, would otherwise receive or expose what the program keeps there.
std::optional<std::string> notOwnFolder(const std::string& path, bool missingIsOwn = false);

// createFolders, then notOwnFolder: the sentence when the folder cannot be made or is not ours.
std::optional<std::string> ownFolder(const std::string& path);

}  // namespace qc
