// A stand-in for the tray's host on a private bus: a StatusNotifierWatcher that owns the name
// "org.kde.StatusNotifierWatcher" and keeps the items registered with it, as a panel's
// watcher does before its host reads them.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/desktop/SessionBus.hpp"

namespace tidemark::testing {

class WatcherStandIn {
 public:
  explicit WatcherStandIn(const std::string& address);
  ~WatcherStandIn();
  WatcherStandIn(const WatcherStandIn&) = delete;
  WatcherStandIn& operator=(const WatcherStandIn&) = delete;

  bool ok() const { return ok_; }
  // The services registered so far, in order (a name may come more than once).
  std::vector<std::string> registered() const;

 private:
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self);
  static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError** error, gpointer self);

  std::unique_ptr<SessionBus> bus_;
  guint registration_ = 0;
  bool ok_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> registered_;
};

}  // namespace tidemark::testing
