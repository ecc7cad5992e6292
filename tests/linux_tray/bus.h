#pragma once
// A private session bus for one test, a GLib loop on its own thread, and a panel's side of the
// tray: the StatusNotifierWatcher that items register with, and the reads, clicks and signals of
// a panel showing one item.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/dbus/glib_handles.h"
#include "tests/support/child.h"

namespace qc {

// A new connection to the bus at `address`, its signals and calls dispatched on the calling
// thread's default context.
GObjectPtr<GDBusConnection> connectTo(const std::string& address);

// dbus-daemon with a session configuration, ended with the value.
class PrivateBus {
 public:
  PrivateBus();
  const std::string& address() const { return address_; }
  // A new connection to the bus, its signals and calls dispatched on the calling thread's default
  // context.
  GObjectPtr<GDBusConnection> connect() const { return connectTo(address_); }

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
  explicit Watcher(const std::string& address);
  explicit Watcher(const PrivateBus& bus) : Watcher(bus.address()) {}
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

// The IconPixmap property of the item `destination` serves, each pixmap as its size followed by its
// ARGB bytes; throws std::runtime_error when a pixmap is not square or its bytes do not fit its size.
std::vector<std::pair<int32_t, std::string>> iconPixmaps(GDBusConnection* connection, const std::string& destination,
                                                         const std::string& path);

// A layout node (ia{sv}av) as one line: each item's id, type, label, whether it is disabled, its
// check mark and whether it opens a submenu, then its children in brackets.
std::string describe(GVariant* node, bool ids = true);

// What a panel does with one status item on the bus at `address`: reads its properties and menu,
// clicks its items, and counts the signals the item and its menu send.
class Panel {
 public:
  Panel(const std::string& address, std::string item);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // The whole menu as it stands, described (see describe()).
  std::string layout(bool ids = true);
  uint32_t revision();
  // The host's call before it shows the menu: answers whether the layout needs fetching again.
  bool aboutToShow();
  // The id of the item labelled `label` in the current layout, anywhere in it; -1 when none.
  int32_t id(const std::string& label);
  // "clicked" on the item; throws std::runtime_error with the menu's refusal.
  void click(int32_t id);
  // The item's pixmaps, each as its size followed by its ARGB bytes.
  std::vector<std::pair<int32_t, std::string>> icon();
  std::string title();
  // How many of the signal `name` (NewIcon, LayoutUpdated, …) have come so far.
  size_t signals(const std::string& name);

 private:
  VariantPtr menuCall(const char* method, GVariant* parameters);
  LoopThread loop_;
  GObjectPtr<GDBusConnection> connection_;
  std::string item_;
  guint subscription_ = 0;
  std::mutex mutex_;
  std::map<std::string, size_t> signals_;
};

}  // namespace qc
