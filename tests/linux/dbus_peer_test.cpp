// The private connection to an application, against a GDBus server of the test's own on a Unix
// socket: many calls in flight come back each to its own call, large replies arrive whole, a
// connection closed under a batch says so after handing over what came before, and an address
// that does not answer is given up by the deadline. Then the bus's batch with such a connection:
// what the connection left unanswered when it closed is answered through a message bus of the
// test's own (a dbus-daemon).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/accessibility/atspi_bus.h"
#include "platform/linux/dbus/dbus_peer.h"
#include "platform/linux/dbus/glib_handles.h"
#include "base/json_value.h"
#include "tests/support/tcp_listener.h"

namespace qc {

namespace {
using Clock = DBusPeer::Clock;
constexpr const char* PATH = "/test";
constexpr const char* INTERFACE = "org.test.Peer";

// A peer that answers Echo (s) with its argument, Big with a 300 KB string, closes the connection
// on Close (answering nothing more on it) and never answers Silent. It runs on a thread and main
// context of its own.
class Server {
 public:
  Server() {
    char folder[] = "/tmp/qc-peer-XXXXXX";
    folder_ = mkdtemp(folder);
    address_ = "unix:path=" + folder_ + "/socket";
    thread_ = std::thread([this] { serve(); });
    std::unique_lock hold(lock_);
    ready_.wait(hold, [this] { return started_; });
  }
  ~Server() {
    g_main_context_invoke(
        context_.get(),
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  const std::string& address() const { return address_; }

 private:
  static GDBusMessage* answer(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    GObjectPtr<GDBusMessage> call(message);  // the filter owns what it is given
    std::string member = g_dbus_message_get_member(call.get());
    auto* self = static_cast<Server*>(data);
    // Nothing after a Close is answered: it closes under whatever followed.
    if (member == "Silent" || self->closing_ == connection) return nullptr;
    if (member == "Close") {
      self->closing_ = connection;
      // After the replies sent before it are out (this filter runs on GDBus's worker, which a
      // flush from here would wait on forever).
      g_main_context_invoke(
          self->context_.get(),
          [](gpointer connection) {
            auto* open = static_cast<GDBusConnection*>(connection);
            g_dbus_connection_flush_sync(open, nullptr, nullptr);
            g_dbus_connection_close_sync(open, nullptr, nullptr);
            return G_SOURCE_REMOVE;
          },
          connection);
      return nullptr;
    }
    GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(call.get()));
    if (member == "Echo") {
      g_dbus_message_set_body(reply.get(), g_dbus_message_get_body(call.get()));
    } else if (member == "Big") {
      g_dbus_message_set_body(reply.get(), g_variant_new("(s)", std::string(300 * 1024, 'x').c_str()));
    } else if (member == "Huge") {
      g_dbus_message_set_body(reply.get(), g_variant_new("(s)", std::string(DBusFrames::MOST_BYTES + 1, 'x').c_str()));
    } else {
      reply.reset(g_dbus_message_new_method_error(call.get(), "org.freedesktop.DBus.Error.UnknownMethod", "no %s",
                                                  member.c_str()));
    }
    g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    return nullptr;
  }

  void serve() {
    ThreadDefaultContext scope(context_.get());
    GCharPtr guid(g_dbus_generate_guid());
    GObjectPtr<GDBusServer> server(
        g_dbus_server_new_sync(address_.c_str(), G_DBUS_SERVER_FLAGS_NONE, guid.get(), nullptr, nullptr, nullptr));
    g_signal_connect(
        server.get(), "new-connection", G_CALLBACK(+[](GDBusServer*, GDBusConnection* connection, gpointer self) {
          g_dbus_connection_add_filter(connection, answer, self, nullptr);
          static_cast<Server*>(self)->connections_.emplace_back(G_DBUS_CONNECTION(g_object_ref(connection)));
          return TRUE;
        }),
        this);
    g_dbus_server_start(server.get());
    loop_ = g_main_loop_new(context_.get(), FALSE);
    {
      std::lock_guard hold(lock_);
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_server_stop(server.get());
    connections_.clear();
    g_main_loop_unref(loop_);
  }

  std::string folder_, address_;
  MainContextPtr context_{g_main_context_new()};
  std::vector<GObjectPtr<GDBusConnection>> connections_;  // on the server's thread only
  std::atomic<GDBusConnection*> closing_{nullptr};        // set on GDBus's worker thread; compared only
  GMainLoop* loop_ = nullptr;
  std::mutex lock_;
  std::condition_variable ready_;
  bool started_ = false;
  std::thread thread_;
};

GObjectPtr<GDBusMessage> call(const char* member, GVariant* args = nullptr) {
  GObjectPtr<GDBusMessage> message(g_dbus_message_new_method_call(nullptr, PATH, INTERFACE, member));
  if (args) g_dbus_message_set_body(message.get(), args);
  return message;
}

// Exchanges until every serial in `awaited` has its reply, the connection closes or 5 s pass;
// answers the replies by serial.
std::map<guint32, GObjectPtr<GDBusMessage>> collect(DBusPeer& peer, size_t awaited, bool* open = nullptr) {
  std::map<guint32, GObjectPtr<GDBusMessage>> got;
  auto until = Clock::now() + std::chrono::seconds(5);
  bool alive = true;
  while (alive && got.size() < awaited && Clock::now() < until)
    alive = peer.exchange(until, [&](GObjectPtr<GDBusMessage> reply) {
      got.emplace(g_dbus_message_get_reply_serial(reply.get()), std::move(reply));
    });
  if (open) *open = alive;
  return got;
}
}  // namespace

TEST(DBusPeer, ManyCallsInFlightComeBackEachToItsOwnCallAndLargeRepliesWhole) {
  Server server;
  auto peer = DBusPeer::connect(server.address(), ::getpid(), Clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(peer);
  std::map<guint32, std::string> sent;
  for (int i = 0; i < 600; ++i) {
    std::string text = "call " + std::to_string(i);
    auto message = i % 100 == 50 ? call("Big") : call("Echo", g_variant_new("(s)", text.c_str()));
    guint32 serial = peer->send(message.get());
    ASSERT_NE(serial, 0u);
    sent[serial] = i % 100 == 50 ? std::string(300 * 1024, 'x') : text;
  }
  guint32 unknown = peer->send(call("Nothing").get());
  auto got = collect(*peer, sent.size() + 1);
  ASSERT_EQ(got.size(), sent.size() + 1);
  for (const auto& [serial, text] : sent) {
    GDBusMessage* reply = got.at(serial).get();
    ASSERT_EQ(g_dbus_message_get_message_type(reply), G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
    const char* body = nullptr;
    g_variant_get(g_dbus_message_get_body(reply), "(&s)", &body);
    EXPECT_EQ(body, text) << serial;
  }
  EXPECT_EQ(g_dbus_message_get_message_type(got.at(unknown).get()), G_DBUS_MESSAGE_TYPE_ERROR);
  EXPECT_FALSE(peer->closed());
}

TEST(DBusPeer, AConnectionClosedUnderABatchHandsOverWhatCameFirstAndSaysItClosed) {
  Server server;
  auto peer = DBusPeer::connect(server.address(), ::getpid(), Clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(peer);
  std::vector<guint32> before;
  for (int i = 0; i < 3; ++i) before.push_back(peer->send(call("Echo", g_variant_new("(s)", "x")).get()));
  guint32 closing = peer->send(call("Close").get());
  bool open = true;
  // More than will come: the exchange ends with the connection.
  auto got = collect(*peer, 4, &open);
  EXPECT_FALSE(open);
  EXPECT_TRUE(peer->closed());
  for (guint32 serial : before) EXPECT_TRUE(got.count(serial)) << serial;
  EXPECT_FALSE(got.count(closing));
  // Nothing more goes out on it: the caller takes another way.
  EXPECT_EQ(peer->send(call("Echo", g_variant_new("(s)", "z")).get()), 0u);
  EXPECT_FALSE(peer->exchange(Clock::now() + std::chrono::milliseconds(100), [](GObjectPtr<GDBusMessage>) {}));
}

TEST(DBusPeer, ACallNotAnsweredLeavesTheExchangeAtItsDeadline) {
  Server server;
  auto peer = DBusPeer::connect(server.address(), ::getpid(), Clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(peer);
  peer->send(call("Silent").get());
  auto start = Clock::now();
  bool heard = false;
  EXPECT_TRUE(peer->exchange(start + std::chrono::milliseconds(200), [&](GObjectPtr<GDBusMessage>) { heard = true; }));
  EXPECT_FALSE(heard);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

// Its queues and buffers are unguarded: the thread that first used it owns it, and any other
// thread's call stops the process instead of racing.
TEST(DBusPeerDeathTest, OnlyTheThreadThatFirstUsedItMayCallIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Server server;
  auto peer = DBusPeer::connect(server.address(), ::getpid(), Clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(peer);
  ASSERT_NE(peer->send(call("Echo", g_variant_new("(s)", "mine")).get()), 0u);
  ASSERT_EQ(collect(*peer, 1).size(), 1u);
  const char* const stopped = "a D-Bus peer connection used by a thread other than the one that first used it";
  EXPECT_DEATH(std::thread([&] { peer->send(call("Echo", g_variant_new("(s)", "theirs")).get()); }).join(), stopped);
  EXPECT_DEATH(std::thread([&] { peer->exchange(Clock::now(), [](GObjectPtr<GDBusMessage>) {}); }).join(), stopped);
  EXPECT_NE(peer->send(call("Echo", g_variant_new("(s)", "mine")).get()), 0u);
}

TEST(DBusPeer, AnAddressThatDoesNotAnswerIsGivenUpByTheDeadline) {
  char folder[] = "/tmp/qc-peer-XXXXXX";
  std::string made = mkdtemp(folder);
  // Nobody at the address.
  EXPECT_FALSE(DBusPeer::connect("unix:path=" + made + "/none", ::getpid(), Clock::now() + std::chrono::seconds(1)));
  // Someone who takes the connection and never speaks (a stopped application's socket).
  int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::string path = made + "/mute";
  std::snprintf(where.sun_path, sizeof where.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(::listen(listening, 4), 0);
  auto start = Clock::now();
  EXPECT_FALSE(DBusPeer::connect("unix:path=" + path, ::getpid(), start + std::chrono::milliseconds(300)));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  ::close(listening);
  std::system(("rm -rf '" + made + "'").c_str());
}

TEST(DBusPeer, OnlyAUnixSocketIsAPrivateAddress) {
  const std::string abstract = std::string(1, '\0') + "qc-x";
  const struct {
    const char* address;
    std::optional<std::string> socket;
  } CASES[] = {
      {"unix:path=/tmp/dbus-x", "/tmp/dbus-x"},
      {"unix:path=/tmp/a%2cb,guid=0123", "/tmp/a,b"},
      {"unix:abstract=qc-x", abstract},
      {"tcp:host=127.0.0.1,port=4000;unix:path=/tmp/s", "/tmp/s"},
      {"tcp:host=127.0.0.1,port=4000", std::nullopt},
      {"nonce-tcp:host=127.0.0.1,port=4000,noncefile=/tmp/secret", std::nullopt},
      {"autolaunch:", std::nullopt},
      {"unixexec:path=/bin/sh", std::nullopt},
      {"launchd:env=X", std::nullopt},
      {"unix:tmpdir=/tmp", std::nullopt},
      {"unix:path=/tmp/s,dir=/tmp", std::nullopt},
      {"unix:path=/tmp/%00x", std::nullopt},
      {"unix:path=/tmp/%4", std::nullopt},
      {"unix:path=", std::nullopt},
      {"unix:path", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : CASES) EXPECT_EQ(unixSocketOf(row.address), row.socket) << row.address;
  EXPECT_FALSE(unixSocketOf("unix:path=/" + std::string(200, 'x')));
}

TEST(DBusPeer, ASocketOfAnotherProcessIsNotConnectedTo) {
  Server server;
  // The test's own server, named as if it were process 1's.
  EXPECT_FALSE(DBusPeer::connect(server.address(), 1, Clock::now() + std::chrono::seconds(2)));
  EXPECT_TRUE(DBusPeer::connect(server.address(), ::getpid(), Clock::now() + std::chrono::seconds(2)));
}

TEST(DBusPeer, ASocketWhoseQueueIsFullIsGivenUpAtOnce) {
  char folder[] = "/tmp/qc-peer-XXXXXX";
  std::string made = mkdtemp(folder);
  int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::string path = made + "/full";
  std::snprintf(where.sun_path, sizeof where.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(::listen(listening, 0), 0);
  // Connections nobody accepts, until the queue takes no more.
  std::vector<int> waiting;
  for (int i = 0; i < 64; ++i) {
    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    waiting.push_back(client);
    if (::connect(client, reinterpret_cast<sockaddr*>(&where), sizeof where) < 0) break;
  }
  auto start = Clock::now();
  EXPECT_FALSE(DBusPeer::connect("unix:path=" + path, ::getpid(), start + std::chrono::seconds(10)));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  for (int client : waiting) ::close(client);
  ::close(listening);
  std::system(("rm -rf '" + made + "'").c_str());
}

TEST(DBusPeer, AReplyOverTheBoundClosesTheConnectionBeforeItIsRead) {
  Server server;
  auto peer = DBusPeer::connect(server.address(), ::getpid(), Clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(peer);
  peer->send(call("Huge").get());
  bool open = true;
  auto got = collect(*peer, 1, &open);
  EXPECT_FALSE(open);
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(peer->closed());
}

namespace {
// A dbus-daemon of the test's own, ended with it.
class MessageBus {
 public:
  MessageBus() {
    FILE* started = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!started) return;
    char line[512] = {};
    if (std::fgets(line, sizeof line, started)) address_ = std::string(line, std::strcspn(line, "\n"));
    if (std::fgets(line, sizeof line, started)) pid_ = std::atoi(line);
    ::pclose(started);
  }
  ~MessageBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = 0;
};

// An application on the message bus: it names `direct` as its private connection and answers Echo
// (s) itself with "bus " before the text, so a test can tell which way a call went. Its answers
// come from GDBus's worker thread; no main loop need run.
class BusApplication {
 public:
  BusApplication(const std::string& bus, std::string direct) : direct_(std::move(direct)) {
    connection_.reset(
        g_dbus_connection_new_for_address_sync(bus.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr));
    if (connection_) g_dbus_connection_add_filter(connection_.get(), answer, this, nullptr);
  }
  ~BusApplication() {
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }
  std::string name() const { return connection_ ? g_dbus_connection_get_unique_name(connection_.get()) : ""; }

 private:
  static GDBusMessage* answer(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    GObjectPtr<GDBusMessage> call(message);
    std::string member = g_dbus_message_get_member(call.get());
    GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(call.get()));
    if (member == "GetApplicationBusAddress") {
      g_dbus_message_set_body(reply.get(), g_variant_new("(s)", static_cast<BusApplication*>(data)->direct_.c_str()));
    } else if (member == "Echo") {
      const char* text = nullptr;
      g_variant_get(g_dbus_message_get_body(call.get()), "(&s)", &text);
      g_dbus_message_set_body(reply.get(), g_variant_new("(s)", ("bus " + std::string(text)).c_str()));
    } else {
      reply.reset(g_dbus_message_new_method_error(call.get(), "org.freedesktop.DBus.Error.UnknownMethod", "no %s",
                                                  member.c_str()));
    }
    g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    return nullptr;
  }

  std::string direct_;
  GObjectPtr<GDBusConnection> connection_;
};

}  // namespace

// An application names a private address of a kind that would have the helper reach elsewhere: a
// TCP port, a nonce file to read and send, a program to start. None is used; its calls go through
// the bus.
TEST(AtspiBusDirect, AnAddressThatIsNotTheApplicationsOwnSocketGoesThroughTheBus) {
  MessageBus daemon;
  ASSERT_FALSE(daemon.address().empty());
  TcpListener listener;
  char folder[] = "/tmp/qc-peer-XXXXXX";
  std::string made = mkdtemp(folder);
  const std::string nonce = made + "/nonce", marker = made + "/started";
  std::system(("printf secret > '" + nonce + "' && chmod 600 '" + nonce + "'").c_str());
  // A dbus-launch first on the path, which leaves a mark when started.
  std::system(
      ("printf '#!/bin/sh\ntouch " + marker + "\n' > '" + made + "/dbus-launch' && chmod +x '" + made + "/dbus-launch'")
          .c_str());
  const char* path = std::getenv("PATH");
  const std::string oldPath = path ? path : "";
  ::setenv("PATH", (made + ":" + oldPath).c_str(), 1);
  const std::string port = std::to_string(listener.port());
  for (const std::string& address :
       {"tcp:host=127.0.0.1,port=" + port, "nonce-tcp:host=127.0.0.1,port=" + port + ",noncefile=" + nonce,
        std::string("autolaunch:"), "unixexec:path=" + made + "/dbus-launch", "unix:tmpdir=" + made}) {
    BusApplication app(daemon.address(), address);
    ASSERT_FALSE(app.name().empty());
    AtspiBus bus;
    bus.addressOnDisplay = [&] { return std::optional(daemon.address()); };
    std::string answer;
    std::vector<Call> calls(1);
    calls[0] = Call{Ref{app.name(), ROOT_PATH},
                    INTERFACE,
                    "Echo",
                    owned(g_variant_new("(s)", "x")),
                    "(s)",
                    [&](GVariant* reply, AxError) {
                      const char* text = "";
                      if (reply) g_variant_get(reply, "(&s)", &text);
                      answer = text;
                    }};
    auto start = Clock::now();
    bus.run(calls, 5);
    EXPECT_EQ(answer, "bus x") << address;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << address;
  }
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(listener.offered(), 0);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
  std::system(("rm -rf '" + made + "'").c_str());
}

TEST(AtspiBusDirect, CallsTheConnectionLeftUnansweredWhenItClosedGoThroughTheBus) {
  MessageBus daemon;
  ASSERT_FALSE(daemon.address().empty());
  Server direct;
  BusApplication app(daemon.address(), direct.address());
  ASSERT_FALSE(app.name().empty());
  AtspiBus bus;
  bus.addressOnDisplay = [&] { return std::optional(daemon.address()); };

  const Ref root{app.name(), ROOT_PATH};
  std::vector<std::string> answers;
  auto batch = [&](std::vector<const char*> members) {
    std::vector<Call> calls;
    answers.assign(members.size(), "");
    for (size_t i = 0; i < members.size(); ++i) {
      Call made{root, INTERFACE, members[i], nullptr, nullptr, nullptr};
      if (std::string(members[i]) == "Echo") {
        made.args = owned(g_variant_new("(s)", ("call " + std::to_string(i)).c_str()));
        made.replyType = "(s)";
      }
      made.done = [&answers, i](GVariant* reply, AxError error) {
        if (!reply) {
          answers[i] = "error " + std::to_string(static_cast<int32_t>(error));
        } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
          const char* text = nullptr;
          g_variant_get(reply, "(&s)", &text);
          answers[i] = text;
        }
      };
      calls.push_back(std::move(made));
    }
    bus.run(calls, 5);
  };
  // The private connection answers what came before its close; the close (which the application
  // does not know on the bus) and what followed it are answered through the bus.
  batch({"Echo", "Echo", "Close", "Echo", "Echo"});
  const std::string unknown = "error " + std::to_string(static_cast<int32_t>(AxError::AttributeUnsupported));
  EXPECT_EQ(answers, (std::vector<std::string>{"call 0", "call 1", unknown, "bus call 3", "bus call 4"}));
  // The next batch connects again.
  batch({"Echo"});
  EXPECT_EQ(answers, std::vector<std::string>{"call 0"});
}

}  // namespace qc
