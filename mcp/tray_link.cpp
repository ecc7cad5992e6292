/*
 * Carries commands over a socket as JSON lines and waits for each reply before returning. `ask`
 * connects if needed, sends a request with a closing line behind it, and reads through `nextLine`
 * until the closing line is answered. A lost connection is dropped and opened again by the next
 * `ask`.
 */
#include "mcp/tray_link.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "server/relay.h"
#include "server/socket.h"
#include "base/json_value.h"

namespace qc {

TrayLink::TrayLink() {
  if (!connect()) std::fprintf(stderr, "%s\n", notRunning().c_str());
}

bool TrayLink::connect() {
  fd_ = reach();
  // Half a line or unread replies from an earlier connection must not mix with the new one's.
  cutter_ = LineCutter(REPLIES);
  lines_.clear();
  return static_cast<bool>(fd_);
}

std::optional<std::string> TrayLink::nextLine() {
  char chunk[65536];
  // One read may complete no line, so the loop reads on, or several, which wait in `lines_` for
  // later calls.
  while (lines_.empty()) {
    ssize_t got = ::read(fd_.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    cutter_.add(std::string_view(chunk, static_cast<size_t>(got)),
                [this](std::string_view line) { lines_.emplace_back(line); });
  }
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

Json TrayLink::ask(const std::string& method, const Json& params) {
  if (!fd_ && !connect()) return {{"error", notRunning()}};
  // Ids start at 1, so an id and its negative never coincide.
  const int64_t id = ++asked_;
  auto request = encode({{"id", id}, {"method", method}, {"params", params}});
  if (!request) return {{"error", "the request could not be written as JSON"}};
  // The application leaves a request unanswered when its answer cannot be written as JSON; a
  // second line that is always answered (an unknown method) closes the wait for it.
  send(*request + "\n" + R"({"id":)" + std::to_string(-id) + "}", fd_.get());
  // Held until the closing reply arrives, so that reply is not left for the next call: for id 3,
  // the reply to 3 is stored and the one to -3 returns it.
  std::optional<Json> answer;
  while (auto line = nextLine()) {
    auto reply = parseLine(*line);
    if (!reply || !reply->is_object()) continue;
    auto replyId = reply->find("id");
    if (replyId == reply->end()) continue;
    if (*replyId == -id)
      return answer ? std::move(*answer) : Json{{"error", "the answer could not be written as JSON"}};
    if (*replyId == id) {
      reply->erase("id");
      answer = std::move(*reply);
    }
  }
  fd_.reset();
  return {{"error", notRunning()}};
}

}  // namespace qc
