#pragma once
// The one error a command reports to the agent: `message` is exactly the text the agent reads.
//
// The error convention of the whole tree:
// - Whatever an agent (or the person, in an alert) may read is thrown as a Failure, through `fail`,
//   in the words it is to read. Nothing else crosses from one folder into another.
// - A folder may use another exception inside itself (a backend's own start-up errors, say) when
//   it catches it before anything above sees it.
// - What is expected and not an error for the caller is a return value: an optional, a bool, or
//   an optional message (as `Mp4Writer::begin` gives one).
// - The standard library's errors (std::bad_alloc, std::system_error from a thread or a folder
//   that cannot be made) are not translated: the request handler reports their what() as it is.

#include <exception>
#include <string>

namespace qc {

struct Failure : std::exception {
  explicit Failure(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

[[noreturn]] inline void fail(std::string message) { throw Failure(std::move(message)); }

}  // namespace qc
