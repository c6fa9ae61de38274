#include "tests/desktop/WatcherStandIn.hpp"

namespace tidemark::testing {
namespace {

constexpr const char* interfaceXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

}  // namespace

WatcherStandIn::WatcherStandIn(const std::string& address) {
  auto bus = SessionBus::connect(address);
  if (!bus) return;
  bus_ = std::move(*bus);
  bus_->run([this] {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaceXml, nullptr);
    static const GDBusInterfaceVTable table = {
        &WatcherStandIn::onCall, &WatcherStandIn::onProperty, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(bus_->connection(), "/StatusNotifierWatcher",
                                          node->interfaces[0], &table, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
  });
  GVariant* reply = g_dbus_connection_call_sync(
      bus_->connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  guint32 answer = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
  }
  ok_ = registration_ > 0 && answer == 1;
}

WatcherStandIn::~WatcherStandIn() {
  if (bus_ && registration_)
    bus_->run([this] { g_dbus_connection_unregister_object(bus_->connection(), registration_); });
}

std::vector<std::string> WatcherStandIn::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

void WatcherStandIn::onCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                            const gchar* method, GVariant* parameters,
                            GDBusMethodInvocation* invocation, gpointer self) {
  auto* watcher = static_cast<WatcherStandIn*>(self);
  const gchar* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    {
      std::lock_guard lock(watcher->mutex_);
      watcher->registered_.push_back(service);
    }
    g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", service), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* WatcherStandIn::onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError**, gpointer self) {
  auto* watcher = static_cast<WatcherStandIn*>(self);
  const std::string_view n = name;
  if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (n == "ProtocolVersion") return g_variant_new_int32(0);
  std::lock_guard lock(watcher->mutex_);
  std::vector<const gchar*> items;
  for (const auto& r : watcher->registered_) items.push_back(r.c_str());
  return g_variant_new_strv(items.data(), items.size());
}

}  // namespace tidemark::testing
