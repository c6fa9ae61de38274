// A menu offered over D-Bus the way tray hosts read one (com.canonical.dbusmenu, version 3): the
// layout as a tree of items with their properties, a new revision with each change, and the
// host's "clicked" events turned into the chosen item's action.
//
// Threads: the bus's thread only (construct, change and destroy it from `SessionBus::run`).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/models/TrayContent.hpp"

namespace tidemark {

class DBusMenu {
 public:
  using Activate = std::function<void(const TrayAction&)>;

  inline static constexpr const char* interfaceName = "com.canonical.dbusmenu";

  // Serves the menu at `path` on `connection`; registration failing leaves `registered` false.
  DBusMenu(GDBusConnection* connection, std::string path, Activate activate);
  ~DBusMenu();
  DBusMenu(const DBusMenu&) = delete;
  DBusMenu& operator=(const DBusMenu&) = delete;

  bool registered() const { return registration_ > 0; }
  // Replaces the items; a different menu gets a new revision, announced with LayoutUpdated.
  void setItems(std::vector<TrayMenuItem> items);
  unsigned revision() const { return revision_; }

 private:
  struct Entry {
    const TrayMenuItem* item;   // nullptr for the root
    std::vector<int> children;  // ids
  };

  void index();
  GVariant* properties(int id, GVariant* names) const;
  GVariant* layout(int id, int depth, GVariant* names) const;
  void call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
  bool clicked(int id, std::string_view event);

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self);
  static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError** error, gpointer self);

  GDBusConnection* connection_;
  std::string path_;
  Activate activate_;
  guint registration_ = 0;
  std::vector<TrayMenuItem> items_;
  std::vector<Entry> entries_;  // by id; 0 is the root
  unsigned revision_ = 1;
};

}  // namespace tidemark
