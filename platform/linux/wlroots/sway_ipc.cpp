/*
 * Talks to sway over its IPC socket: lists the windows in its layout tree and runs commands. Each
 * request goes through ask(), which opens a connection of its own, sends one message and reads one
 * reply as JSON. The socket does not block, and connecting, sending and reading share one
 * deadline. windows() passes the tree to swayWindows, which walks it recursively without any I/O;
 * command() checks the results sway gives.
 */
#include "platform/linux/wlroots/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/failure.h"
#include "base/fd.h"
#include <nlohmann/json.hpp>

namespace qc {

namespace {
constexpr char MAGIC[] = "i3-ipc";
// Leaves out the array's closing zero, which is not sent.
constexpr size_t MAGIC_SIZE = 6;
constexpr uint32_t RUN_COMMAND = 0, GET_TREE = 4;
// A reply larger than this is not sway's.
constexpr uint32_t LARGEST_REPLY = 64u << 20;
constexpr const char* SILENT = "sway's IPC socket does not answer (SWAYSOCK)";
using Deadline = std::chrono::steady_clock::time_point;

Rect rectOf(const nlohmann::json& value) {
  if (!value.is_object()) return {};
  return Rect{value.value("x", 0.0), value.value("y", 0.0), value.value("width", 0.0), value.value("height", 0.0)};
}

void collect(const nlohmann::json& node, bool floating, std::vector<SwayWindow>& out) {
  if (!node.is_object()) return;
  const auto pid = node.find("pid");
  // Outputs, workspaces and plain containers also sit in the tree; a node counts as a window when
  // it has a process and an app_id or window field. Other nodes are still searched for children.
  if (pid != node.end() && pid->is_number_integer() && (node.contains("app_id") || node.contains("window"))) {
    SwayWindow window;
    window.id = node.value("id", int64_t(0));
    window.pid = pid->get<int32_t>();
    // A null app_id, as X11 windows have, falls through to their class.
    if (auto app = node.find("app_id"); app != node.end() && app->is_string())
      window.appId = app->get<std::string>();
    else if (auto props = node.find("window_properties"); props != node.end() && props->is_object())
      window.appId = props->value("class", "");
    if (auto name = node.find("name"); name != node.end() && name->is_string()) window.title = name->get<std::string>();
    Rect box = rectOf(node.value("rect", nlohmann::json()));
    Rect content = rectOf(node.value("window_rect", nlohmann::json()));
    // window_rect is relative to rect: a rect at (100, 50) with a window_rect at (2, 2) puts the
    // surface at (102, 52).
    window.surface = Rect{box.x + content.x, box.y + content.y, content.width, content.height};
    window.focused = node.value("focused", false);
    window.visible = node.value("visible", true);
    window.floating = floating;
    out.push_back(std::move(window));
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    auto list = node.find(children);
    if (list == node.end() || !list->is_array()) continue;
    // Once inside a floating container, all descendants count as floating, also those in its plain
    // `nodes`.
    bool floats = floating || std::strcmp(children, "floating_nodes") == 0;
    for (const nlohmann::json& child : *list) collect(child, floats, out);
  }
}

// Waits until the socket is ready for `events` or the deadline has passed; false then.
bool ready(int fd, short events, Deadline until) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{fd, events, 0};
    int got = ::poll(&watched, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (got > 0) return true;
    // An interrupted poll goes round again with the time that is left; any other error ends like a
    // timeout.
    if (got < 0 && errno != EINTR) return false;
  }
}

void sendAll(int fd, const char* data, size_t size, Deadline until, const std::string& failure) {
  while (size) {
    // Without MSG_NOSIGNAL, writing to a closed socket would raise SIGPIPE, which by default ends
    // the process. A short send moves `data` on and the loop sends the rest.
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!ready(fd, POLLOUT, until)) fail(failure + SILENT);
      continue;
    }
    if (sent <= 0) fail(failure + "sway's IPC socket closed");
    data += sent;
    size -= size_t(sent);
  }
}

void readAll(int fd, char* data, size_t size, Deadline until, const std::string& failure) {
  while (size) {
    ssize_t got = ::read(fd, data, size);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!ready(fd, POLLIN, until)) fail(failure + SILENT);
      continue;
    }
    if (got <= 0) fail(failure + "sway's IPC socket closed");
    data += got;
    size -= size_t(got);
  }
}
}  // namespace

std::vector<SwayWindow> swayWindows(const nlohmann::json& tree) {
  std::vector<SwayWindow> out;
  collect(tree, false, out);
  return out;
}

std::optional<SwayIpc> SwayIpc::fromEnvironment() {
  const char* path = std::getenv("SWAYSOCK");
  if (!path || !*path) return std::nullopt;
  return SwayIpc(path);
}

nlohmann::json SwayIpc::ask(uint32_t type, const std::string& payload, const std::string& failure) const {
  // One deadline for the whole exchange: a sway that has stopped leaves any step waiting.
  const Deadline until = std::chrono::steady_clock::now() + deadline_;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero, which the copy below includes.
  if (socket_.size() >= sizeof address.sun_path) fail(failure + "sway's IPC socket path is too long");
  std::memcpy(address.sun_path, socket_.c_str(), socket_.size() + 1);
  if (!fd) fail(failure + SILENT);
  // A listener whose queue is full refuses with EAGAIN until it takes connections again.
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A connect repeated after an interruption may find the connection already made.
    if (errno == EISCONN) break;
    if ((errno != EAGAIN && errno != EINTR) || std::chrono::steady_clock::now() >= until) fail(failure + SILENT);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string message(MAGIC, MAGIC_SIZE);
  // Payload length, then type, in the machine's own byte order. GET_TREE with no payload makes 14
  // bytes: 6 of magic and 8 of header.
  uint32_t header[2] = {static_cast<uint32_t>(payload.size()), type};
  message.append(reinterpret_cast<const char*>(header), sizeof header);
  message += payload;
  sendAll(fd.get(), message.data(), message.size(), until, failure);
  char head[MAGIC_SIZE + sizeof header];
  readAll(fd.get(), head, sizeof head, until, failure);
  std::memcpy(header, head + MAGIC_SIZE, sizeof header);
  // The length is checked before it sizes the body, so a wrong one cannot ask for up to 4 GiB.
  if (std::memcmp(head, MAGIC, MAGIC_SIZE) != 0 || header[0] > LARGEST_REPLY)
    fail(failure + "sway's IPC socket answered something else");
  std::string body(header[0], '\0');
  readAll(fd.get(), body.data(), body.size(), until, failure);
  // With exceptions off, malformed JSON comes back as a discarded value, reported below like any
  // other foreign answer.
  nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (reply.is_discarded()) fail(failure + "sway's IPC socket answered something else");
  return reply;
}

std::vector<SwayWindow> SwayIpc::windows(const std::string& failure) const {
  return swayWindows(ask(GET_TREE, "", failure));
}

void SwayIpc::command(const std::string& text, const std::string& failure) const {
  nlohmann::json reply = ask(RUN_COMMAND, text, failure);
  if (!reply.is_array()) fail(failure + "sway answered something else");
  // One text may hold several commands, each with its own result; the first refusal throws, though
  // the others may have taken effect.
  for (const nlohmann::json& result : reply)
    if (!result.value("success", false))
      fail(failure + "sway refused it: " + result.value("error", std::string("no reason given")));
}

}  // namespace qc
