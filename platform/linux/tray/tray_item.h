#pragma once
// The status item in a Linux tray: an org.kde.StatusNotifierItem object on the session bus with
// its menu beside it, registered with the StatusNotifierWatcher whenever one is on the bus. With
// no watcher the item stays on the bus, so a tray host that starts later finds it.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop_ui.h"
#include "platform/linux/tray/dbus_menu.h"
#include "platform/linux/dbus/glib_handles.h"
#include "platform/linux/tray/tray_pixmap.h"

namespace qc {

class TrayItem : public StatusItem {
 public:
  // Throws std::runtime_error when the objects cannot be put on `bus`. The item holds the bus.
  TrayItem(GDBusConnection* bus, std::string id);
  ~TrayItem() override;
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  void show(const StatusLook& look) override;
  void menu(std::function<std::vector<MenuItem>()> build) override { menu_->builder(std::move(build)); }

  // The bus name the item is registered under.
  const std::string& busName() const { return busName_; }

 private:
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError** error, gpointer self);
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                   GDBusMethodInvocation* invocation, gpointer);
  static void watcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void watcherVanished(GDBusConnection*, const gchar*, gpointer self);
  void emit(const char* signal);
  GVariant* pixmaps() const;

  GObjectPtr<GDBusConnection> busRef_;
  GDBusConnection* bus_;
  std::string id_;
  std::string busName_;
  guint registration_ = 0;
  guint owner_ = 0;
  guint watch_ = 0;
  bool toldNoHost_ = false;
  std::unique_ptr<DbusMenu> menu_;
  StatusLook look_;
  std::vector<TrayPixmap> pixmaps_;
};

}  // namespace qc
