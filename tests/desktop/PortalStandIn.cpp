#include "tests/desktop/PortalStandIn.hpp"

#include <future>

namespace tidemark::testing {

PortalStandIn::PortalStandIn() : address_(daemon_.address()) {
  if (address_.empty()) return;
  std::promise<bool> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, &ready] { serve(ready); });
  if (!started.get()) address_.clear();
}

PortalStandIn::~PortalStandIn() {
  if (loop_) g_main_loop_quit(loop_);
  if (thread_.joinable()) thread_.join();
  answer(nullptr);
}

void PortalStandIn::answer(GVariant* value) {
  std::lock_guard lock(mutex_);
  if (answer_) g_variant_unref(answer_);
  answer_ = value ? g_variant_ref_sink(value) : nullptr;
}

void PortalStandIn::announce(GVariant* value) {
  answer(value);
  std::lock_guard lock(mutex_);
  if (!bus_ || !answer_) return;
  g_dbus_connection_emit_signal(
      bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      "SettingChanged",
      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", answer_), nullptr);
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

// Runs the service on a thread and a main context of its own, so that the test's thread may
// block in a call to it.
void PortalStandIn::serve(std::promise<bool>& ready) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/>"
      "</method></interface></node>",
      nullptr);
  static const GDBusInterfaceVTable table = {&PortalStandIn::onCall, nullptr, nullptr, {}};
  bool ok =
      bus && node &&
      g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                        &table, this, nullptr, nullptr) > 0;
  if (ok) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ok = reply != nullptr;
    if (reply) g_variant_unref(reply);
  }
  if (ok) {
    loop_ = g_main_loop_new(context, FALSE);
    std::lock_guard lock(mutex_);
    bus_ = bus;
  }
  ready.set_value(ok);
  if (ok) g_main_loop_run(loop_);
  {
    std::lock_guard lock(mutex_);
    bus_ = nullptr;
  }
  if (loop_) g_main_loop_unref(loop_);
  if (node) g_dbus_node_info_unref(node);
  if (bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

void PortalStandIn::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* portal = static_cast<PortalStandIn*>(self);
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &space, &key);
  std::lock_guard lock(portal->mutex_);
  if (std::string_view(space) != "org.freedesktop.appearance" ||
      std::string_view(key) != "color-scheme" || !portal->answer_) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "not found");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", portal->answer_));
}

}  // namespace tidemark::testing
