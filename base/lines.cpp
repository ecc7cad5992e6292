/*
 * Turns reads from a descriptor or a callback into whole lines. The read loop passes each chunk to
 * a LineCutter, which hands a line lying inside one chunk straight to the body and gathers in
 * unfinished_ only what crosses a chunk border. Once reading stops, end() settles the bytes left
 * without a newline.
 */
#include "base/lines.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace qc {

namespace {
constexpr size_t READ_SIZE = 65536;
}  // namespace

void readLines(int fd, const std::function<void(std::string_view)>& body, Framing framing) {
  readLines([fd](char* into, size_t size) { return ::read(fd, into, size); }, body, framing);
}

void readLines(const std::function<ssize_t(char* into, size_t size)>& read,
               const std::function<void(std::string_view)>& body, Framing framing) {
  LineCutter cutter(framing);
  std::string chunk(READ_SIZE, '\0');
  while (true) {
    ssize_t got = read(chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    cutter.add(std::string_view(chunk.data(), static_cast<size_t>(got)), body);
  }
  cutter.end(body);
}

void LineCutter::add(std::string_view chunk, const Body& body) {
  for (size_t end; (end = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(end + 1)) {
    const std::string_view piece = chunk.substr(0, end);
    if (unfinished_.empty() && !dropping_) {
      if (piece.size() <= framing_.longest) body(piece);
    } else {
      keep(piece);
      // keep() may just have found the line too long, so dropping_ is asked again.
      if (!dropping_) body(unfinished_);
      unfinished_.clear();
    }
    dropping_ = false;
  }
  keep(chunk);
}

void LineCutter::end(const Body& body) {
  if (framing_.lastUnended && !dropping_ && !unfinished_.empty()) body(unfinished_);
  unfinished_.clear();
  dropping_ = false;
}

void LineCutter::keep(std::string_view part) {
  if (dropping_ || part.empty()) return;
  // The subtraction cannot wrap, as unfinished_ never grows past longest. With longest 10 and 8
  // bytes held, a part of 3 exceeds the 2 left.
  if (part.size() > framing_.longest - unfinished_.size()) {
    dropping_ = true;
    unfinished_.clear();
    unfinished_.shrink_to_fit();  // the room the long line took goes back
    return;
  }
  unfinished_.append(part);
}

}  // namespace qc
