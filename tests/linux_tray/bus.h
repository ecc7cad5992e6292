#pragma once
// A private session bus for one test, a GLib loop on its own thread, and a panel's side of the
// tray: the StatusNotifierWatcher that items register with.

#include <gio/gio.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib_handles.h"
#include "tests/support/child.h"

// dbus-daemon with a session configuration, ended with the value.
class PrivateBus {
 public:
  PrivateBus();
  const std::string& address() const { return address_; }
  // A new connection to the bus, its signals and calls dispatched on the calling thread's default
  // context.
  GObjectPtr<GDBusConnection> connect() const;

 private:
  std::unique_ptr<Child> daemon_;
  std::string address_;
};

// A GMainContext run by its own thread; jobs run there through call().
class LoopThread {
 public:
  LoopThread();
  ~LoopThread();
  template <class Job>
  auto call(Job job) -> decltype(job()) {
    std::packaged_task<decltype(job())()> task(std::move(job));
    auto done = task.get_future();
    post([&task] { task(); });
    return done.get();
  }

 private:
  void post(std::function<void()> job);
  MainContextPtr context_;
  GMainLoop* loop_;
  std::thread thread_;
};

// A tray host's watcher: owns org.kde.StatusNotifierWatcher and records who registers.
class Watcher {
 public:
  explicit Watcher(const PrivateBus& bus);
  ~Watcher();
  std::vector<std::string> registered();
  // Whether the name is ours yet.
  bool owned();

 private:
  LoopThread loop_;
  GObjectPtr<GDBusConnection> connection_;
  guint owner_ = 0, object_ = 0;
  std::mutex mutex_;
  std::vector<std::string> registered_;
  bool owned_ = false;
};

// A method call answered synchronously; throws std::runtime_error with the D-Bus error's message.
VariantPtr callBus(GDBusConnection* connection, const std::string& destination, const std::string& path,
                   const std::string& interface, const std::string& method, GVariant* parameters);
// A property read through org.freedesktop.DBus.Properties.
VariantPtr getProperty(GDBusConnection* connection, const std::string& destination, const std::string& path,
                       const std::string& interface, const std::string& name);
