#pragma once
// Files the helper writes for a compositor (KWin's desktop entry) live in folders of the user's
// that other programs write to as well: what is at the path may be a link placed there. The file
// is written new beside it and renamed over it, so a link at the path is replaced itself and its
// target is never opened, and a reader sees the old text or the new, never a part.

#include <optional>
#include <string>
#include <string_view>

namespace qc {

// The text of the regular file at `path`, read without following a link at the path; nothing when
// there is no such file, it is something else (a link, a folder, a pipe) or it is over `longest`
// bytes.
std::optional<std::string> readRegularFile(const std::string& path, size_t longest);

// Writes `text` as the file at `path` (mode 0644): into a new file in the same folder, opened
// exclusively and without following links, then renamed over the path. Answers why not when it
// could not be done; nothing of the new file stays then.
std::optional<std::string> replaceFile(const std::string& path, std::string_view text);

}  // namespace qc
