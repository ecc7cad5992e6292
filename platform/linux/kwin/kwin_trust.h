#pragma once
// KWin gives its restricted interfaces (fake input, window screenshots, screen casts) only to a
// program whose executable a desktop file names with those interfaces listed. The helper writes
// such a file for its own executable into the user's applications folder and has KDE's service
// cache rebuilt (kbuildsycoca5), once, when KWin turns it away; KWin reads the file at the next
// connection.

#include <functional>
#include <optional>
#include <string>

namespace qc {

// `executable` as the Exec key of a desktop file runs it: quoted and escaped as the Desktop Entry
// Specification says; nothing when a desktop file cannot hold it (bytes that are not UTF-8,
// control characters other than new lines, tabs and returns).
std::optional<std::string> desktopExec(const std::string& executable);

// The desktop file's text for `executable`; nothing when desktopExec gives nothing.
std::optional<std::string> kwinTrustEntry(const std::string& executable);

// Writes the desktop file for `executable` into `folder` unless it is there with that text, never
// following a link at its path (replaceFile). Answers why not when it could not.
std::optional<std::string> writeKwinTrustEntry(const std::string& folder, const std::string& executable);

// Writes the file for this process's executable into $XDG_DATA_HOME/applications (or
// ~/.local/share/applications) unless it is there with that text, and rebuilds the service cache.
// Answers false when nothing could be written or the cache tool is missing or failed; `why` then
// says what.
bool trustWithKwin(std::string& why);

// KWin notices a rebuilt service cache a moment later: tries `attempt` until it answers true or
// about three seconds have passed; answers its last answer.
bool afterTrust(const std::function<bool()>& attempt);

}  // namespace qc
