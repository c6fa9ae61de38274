// The desktop's notification service (org.freedesktop.Notifications on the session bus): shows
// an alert as a notification with its picture, critical urgency for a critical alert, and a
// default action that opens the alert's page with the desktop's default handler for it (GIO's,
// else xdg-open's, which also finds a browser known only as x-www-browser). Without a service the
// first alert that finds none says so once in the log; the next ones are dropped quietly until a
// service answers again.
//
// Threads: `notify` may be called from any thread and returns at once; the service's answers
// and signals are handled on the bus's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/companion/Alerts.hpp"
#include "kit/desktop/SessionBus.hpp"
#include "kit/models/TrayContent.hpp"

namespace tidemark {

class Notifications {
 public:
  // One line for the log, at warning level: a missing service, a failed call or page.
  using Log = std::function<void(const std::string&)>;

  inline static constexpr const char* service = "org.freedesktop.Notifications";
  inline static constexpr const char* path = "/org/freedesktop/Notifications";

  // Follows the service's ActionInvoked and NotificationClosed signals on `bus`, which must
  // outlive the value.
  Notifications(SessionBus& bus, Log log);
  ~Notifications();
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  // Shows `alert` (its summary and body, with a default action to open its url) with `picture`
  // as its image; none without one.
  void notify(const Alert& alert, const Pixmap& picture = {});

  // Shows one notification without actions and waits up to two seconds for the service to take
  // it, for a command that ends right after. False when no service took it.
  static bool showNow(SessionBus& bus, const std::string& summary, const std::string& body);

  // The service's name and vendor ("dunst · knopwob"), asked at once and waited for up to a
  // second; absent when no service answers. For the doctor.
  static std::optional<std::string> serverInformation(SessionBus& bus);

  // What the bus's thread keeps; the service's late answers find it gone after the value.
  struct State;

 private:
  SessionBus& bus_;
  std::shared_ptr<State> state_;
  guint subscription_ = 0;
};

}  // namespace tidemark
