// A stand-in for the desktop portal's Settings interface, which does not run on a build
// machine: a session bus of its own (a dbus-daemon the value starts and ends) on which a
// service named "org.freedesktop.portal.Desktop" answers Read for the appearance's colour
// scheme and can announce a change with SettingChanged.
#pragma once

#include <gio/gio.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/desktop/PrivateBus.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark::testing {

class PortalStandIn {
 public:
  PortalStandIn();
  ~PortalStandIn();
  PortalStandIn(const PortalStandIn&) = delete;
  PortalStandIn& operator=(const PortalStandIn&) = delete;

  // The bus's address for DBUS_SESSION_BUS_ADDRESS; empty when it could not be started.
  const std::string& address() const { return address_; }

  // What Read gives from now on for "color-scheme" of "org.freedesktop.appearance": `value`
  // (floating references are sunk) inside the reply's variant, or, for nullptr, the portal's
  // "not found" error.
  void answer(GVariant* value);
  // Sets the answer to `value` and emits SettingChanged with it, as the portal does when the
  // desktop's appearance changes.
  void announce(GVariant* value);

 private:
  void serve(std::promise<bool>& ready);
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  PrivateBus daemon_;
  std::string address_;  // the daemon's, cleared when the service could not start
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::mutex mutex_;
  GVariant* answer_ = nullptr;
};

}  // namespace tidemark::testing
