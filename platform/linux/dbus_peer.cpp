#include "platform/linux/dbus_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace qc {

namespace {
constexpr size_t READ_PIECE = 64 * 1024;
// The fixed part of a message's header, from which GIO tells the whole message's length.
constexpr size_t HEADER_START = 16;

int millisecondsUntil(DBusPeer::Clock::time_point until) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - DBusPeer::Clock::now()).count();
  return left <= 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
}

// Waits for `events` on `fd` until `until`; false when the time passed or the socket failed.
bool await(int fd, short events, DBusPeer::Clock::time_point until) {
  for (;;) {
    pollfd wanted{fd, events, 0};
    int ready = ::poll(&wanted, 1, millisecondsUntil(until));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (wanted.revents & events);
  }
}

bool writeAll(int fd, const std::string& text, DBusPeer::Clock::time_point until) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += size_t(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!await(fd, POLLOUT, until)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// One line of the authentication dialogue, without its "\r\n".
std::optional<std::string> readLine(int fd, DBusPeer::Clock::time_point until) {
  std::string line;
  while (line.size() < 4096) {
    char c = 0;
    ssize_t got = ::recv(fd, &c, 1, 0);
    if (got == 1) {
      line += c;
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return line.substr(0, line.size() - 2);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!await(fd, POLLIN, until)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}
}  // namespace

std::unique_ptr<DBusPeer> DBusPeer::connect(const std::string& address, Clock::time_point until) {
  GError* raw = nullptr;
  GObjectPtr<GIOStream> stream(g_dbus_address_get_stream_sync(address.c_str(), nullptr, nullptr, &raw));
  ErrorPtr error(raw);
  if (!stream || !G_IS_SOCKET_CONNECTION(stream.get())) return nullptr;
  int fd = g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream.get())));
  if (fd < 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) < 0) return nullptr;
  // SASL EXTERNAL: the kernel vouches for who we are; the user id goes as hexadecimal digits of
  // its decimal form.
  std::string uid = std::to_string(::getuid()), hex;
  for (unsigned char c : uid) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  if (!writeAll(fd, std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n", until)) return nullptr;
  auto answer = readLine(fd, until);
  if (!answer || answer->rfind("OK ", 0) != 0) return nullptr;
  if (!writeAll(fd, "BEGIN\r\n", until)) return nullptr;
  return std::unique_ptr<DBusPeer>(new DBusPeer(std::move(stream), fd));
}

DBusPeer::~DBusPeer() { close(); }

void DBusPeer::close() {
  if (fd_ < 0) return;
  fd_ = -1;
  GError* raw = nullptr;
  g_io_stream_close(stream_.get(), nullptr, &raw);
  ErrorPtr error(raw);
  out_.clear();
  in_.clear();
}

guint32 DBusPeer::send(GDBusMessage* message) {
  owner_.check();
  if (closed()) return 0;
  // Serials count from 1 and never repeat on a connection (0 means none).
  if (++serial_ == 0) ++serial_;
  g_dbus_message_set_serial(message, serial_);
  gsize size = 0;
  GError* raw = nullptr;
  GCharPtr blob(reinterpret_cast<gchar*>(g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &raw)));
  ErrorPtr error(raw);
  if (!blob) return 0;
  out_.append(blob.get(), size);
  return serial_;
}

bool DBusPeer::flush() {
  while (written_ < out_.size()) {
    ssize_t sent = ::send(fd_, out_.data() + written_, out_.size() - written_, MSG_NOSIGNAL);
    if (sent > 0) {
      written_ += size_t(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;  // the rest when the socket has room
    } else {
      return false;
    }
  }
  out_.clear();
  written_ = 0;
  return true;
}

bool DBusPeer::drain(const std::function<void(GObjectPtr<GDBusMessage>)>& reply) {
  bool open = true;
  for (;;) {
    const size_t had = in_.size();
    in_.resize(had + READ_PIECE);
    ssize_t got = ::recv(fd_, in_.data() + had, READ_PIECE, 0);
    in_.resize(had + (got > 0 ? size_t(got) : 0));
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    open = false;  // the other end closed, or the socket failed: what came before still counts
    break;
  }
  while (in_.size() - parsed_ >= HEADER_START) {
    auto* start = reinterpret_cast<guchar*>(in_.data() + parsed_);
    GError* raw = nullptr;
    gssize needed = g_dbus_message_bytes_needed(start, HEADER_START, &raw);
    ErrorPtr error(raw);
    if (needed < gssize(HEADER_START)) return false;  // not D-Bus: nothing more can be trusted
    if (in_.size() - parsed_ < size_t(needed)) break;
    GObjectPtr<GDBusMessage> message(g_dbus_message_new_from_blob(start, gsize(needed), G_DBUS_CAPABILITY_FLAGS_NONE, &raw));
    ErrorPtr broken(raw);
    if (!message) return false;
    parsed_ += size_t(needed);
    const GDBusMessageType type = g_dbus_message_get_message_type(message.get());
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) reply(std::move(message));
  }
  in_.erase(0, parsed_);
  parsed_ = 0;
  return open;
}

bool DBusPeer::exchange(Clock::time_point until, const std::function<void(GObjectPtr<GDBusMessage>)>& reply) {
  owner_.check();
  if (closed()) return false;
  if (!flush()) {
    close();
    return false;
  }
  for (;;) {
    const bool writing = written_ < out_.size();
    pollfd wanted{fd_, short(POLLIN | (writing ? POLLOUT : 0)), 0};
    int ready = ::poll(&wanted, 1, millisecondsUntil(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;  // nothing came in time
    if ((wanted.revents & POLLOUT) && !flush()) {
      close();
      return false;
    }
    if (wanted.revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!drain(reply)) {
        close();
        return false;
      }
      return true;
    }
  }
}

}  // namespace qc
