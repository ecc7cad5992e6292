#include "platform/linux/dbus/dbus_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace qc {

namespace {
constexpr size_t READ_PIECE = 64 * 1024;
// The most read in one go before the caller looks at its deadline again.
constexpr size_t READ_AT_ONCE = 4 * 1024 * 1024;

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

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An address value with its %XX escapes undone; nothing when an escape is broken.
std::optional<std::string> unescaped(std::string_view value) {
  std::string plain;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      plain += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    int high = hexDigit(value[i + 1]), low = hexDigit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    plain += char(high * 16 + low);
    i += 2;
  }
  return plain;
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

std::optional<std::string> unixSocketOf(const std::string& address) {
  // Entries are tried in order; only the first that names a Unix socket counts.
  std::string_view rest = address;
  while (!rest.empty()) {
    const size_t semicolon = rest.find(';');
    std::string_view entry = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    constexpr std::string_view UNIX = "unix:";
    if (entry.substr(0, UNIX.size()) != UNIX) continue;
    entry.remove_prefix(UNIX.size());
    std::optional<std::string> socket;
    bool usable = true;
    while (usable && !entry.empty()) {
      const size_t comma = entry.find(',');
      std::string_view pair = entry.substr(0, comma);
      entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
      const size_t equals = pair.find('=');
      if (equals == std::string_view::npos) {
        usable = false;
        break;
      }
      std::string_view key = pair.substr(0, equals);
      auto value = unescaped(pair.substr(equals + 1));
      if (!value || value->empty() || value->find('\0') != std::string::npos) {
        usable = false;
      } else if ((key == "path" || key == "abstract") && !socket) {
        socket = key == "path" ? *value : std::string(1, '\0') + *value;
      } else if (key != "guid") {
        usable = false;  // a place to listen (dir, tmpdir, runtime) or anything unknown
      }
    }
    if (usable && socket && socket->size() < sizeof(sockaddr_un::sun_path)) return socket;
  }
  return std::nullopt;
}

std::unique_ptr<DBusPeer> DBusPeer::connect(const std::string& address, pid_t pid, Clock::time_point until) {
  auto socketName = unixSocketOf(address);
  if (!socketName || pid <= 0) return nullptr;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return nullptr;
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::memcpy(where.sun_path, socketName->data(), socketName->size());
  const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + socketName->size() + ((*socketName)[0] ? 1 : 0));
  // Without blocking: a socket whose queue is full answers EAGAIN at once, and one that takes its
  // time is waited for only until the deadline.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&where), length) < 0) {
    if (errno != EINPROGRESS || !await(fd.get(), POLLOUT, until)) return nullptr;
    int failure = 0;
    socklen_t size = sizeof failure;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &failure, &size) < 0 || failure != 0) return nullptr;
  }
  // The other end must be the application itself, not a socket of another process it names.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) < 0 || peer.pid != pid) return nullptr;
  // SASL EXTERNAL: the kernel vouches for who we are; the user id goes as hexadecimal digits of
  // its decimal form.
  std::string uid = std::to_string(::getuid()), hex;
  for (unsigned char c : uid) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  if (!writeAll(fd.get(), std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n", until)) return nullptr;
  auto answer = readLine(fd.get(), until);
  if (!answer || answer->rfind("OK ", 0) != 0) return nullptr;
  if (!writeAll(fd.get(), "BEGIN\r\n", until)) return nullptr;
  return std::unique_ptr<DBusPeer>(new DBusPeer(std::move(fd)));
}

DBusPeer::~DBusPeer() { close(); }

void DBusPeer::close() {
  fd_.reset();
  out_.clear();
  written_ = 0;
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
    ssize_t sent = ::send(fd_.get(), out_.data() + written_, out_.size() - written_, MSG_NOSIGNAL);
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
  auto answers = [&](GObjectPtr<GDBusMessage> message) {
    const GDBusMessageType type = g_dbus_message_get_message_type(message.get());
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) reply(std::move(message));
  };
  for (size_t read = 0; read < READ_AT_ONCE;) {
    ssize_t got = ::recv(fd_.get(), in_.room(READ_PIECE), READ_PIECE, 0);
    in_.commit(got > 0 ? size_t(got) : 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The other end closed, or the socket failed: what came before still counts.
    if (got <= 0) {
      in_.take(answers);
      return false;
    }
    read += size_t(got);
    // Each piece is looked at as it comes, so a message over the bound is refused at its start.
    if (!in_.take(answers)) {
      refused_ = true;
      return false;
    }
  }
  refused_ = !in_.take(answers);
  return !refused_;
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
    pollfd wanted{fd_.get(), short(POLLIN | (writing ? POLLOUT : 0)), 0};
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
