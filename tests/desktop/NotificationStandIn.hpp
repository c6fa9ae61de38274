// A stand-in for the desktop's notification service on a private bus: it owns the name
// "org.freedesktop.Notifications", answers Notify with increasing ids and keeps what it was
// asked to show, and emits ActionInvoked and NotificationClosed as a desktop does when the
// user clicks one.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/desktop/SessionBus.hpp"

namespace tidemark::testing {

class NotificationStandIn {
 public:
  struct Shown {
    guint32 id = 0;
    std::string appName;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;     // key, label, key, label...
    std::optional<guint8> urgency;        // the urgency hint: 0 low, 1 normal, 2 critical
    int imageWidth = 0, imageHeight = 0;  // the image-data hint's size; 0 without one
    std::vector<guint8> imageBytes;       // its pixels, RGBA
  };

  explicit NotificationStandIn(const std::string& address);
  ~NotificationStandIn();
  NotificationStandIn(const NotificationStandIn&) = delete;
  NotificationStandIn& operator=(const NotificationStandIn&) = delete;

  // The service runs and owns its name.
  bool ok() const { return ok_; }
  std::vector<Shown> shown() const;
  // The user clicked the notification `id` (action "default") or one of its buttons.
  void invoke(guint32 id, const std::string& action);

 private:
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self);

  std::unique_ptr<SessionBus> bus_;
  guint registration_ = 0;
  bool ok_ = false;
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

}  // namespace tidemark::testing
