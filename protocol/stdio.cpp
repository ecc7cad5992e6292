#include "protocol/stdio.h"

#include <unistd.h>

#include <string>

#include "base/lines.h"
#include "base/write_all.h"
#include "protocol/handle.h"

namespace qc {

namespace {
void answerLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  auto reply = handle(line, nullptr);
  if (reply) writeAll(STDOUT_FILENO, *reply + "\n");
}
}  // namespace

void stdio() {
  // The last line is handled even without its newline.
  readLines(
      STDIN_FILENO, [](std::string_view line) { answerLine(std::string(line)); }, Framing{LONGEST_LINE, true});
}

}  // namespace qc
