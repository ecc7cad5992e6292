#include "protocol/stdio.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/write_all.h"
#include "process/globals.h"
#include "protocol/handle.h"

namespace {
void answerLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  auto reply = work.sync([&] { return handle(line, nullptr); });
  if (reply) writeAll(STDOUT_FILENO, *reply + "\n");
}
}  // namespace

void stdio() {
  std::string buffer;
  char chunk[65536];
  while (true) {
    ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer.append(chunk, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1)
      answerLine(buffer.substr(start, end - start));
    buffer.erase(0, start);
  }
  // The last line is handled even without its newline.
  if (!buffer.empty()) answerLine(std::move(buffer));
}
