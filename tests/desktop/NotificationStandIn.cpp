#include "tests/desktop/NotificationStandIn.hpp"

namespace tidemark::testing {
namespace {

constexpr const char* interfaceXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

bool ownName(GDBusConnection* connection, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer == 1;  // PRIMARY_OWNER
}

}  // namespace

NotificationStandIn::NotificationStandIn(const std::string& address) {
  auto bus = SessionBus::connect(address);
  if (!bus) return;
  bus_ = std::move(*bus);
  bus_->run([this] {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaceXml, nullptr);
    static const GDBusInterfaceVTable table = {&NotificationStandIn::onCall, nullptr, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(bus_->connection(), "/org/freedesktop/Notifications",
                                          node->interfaces[0], &table, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
  });
  ok_ = registration_ > 0 && ownName(bus_->connection(), "org.freedesktop.Notifications");
}

NotificationStandIn::~NotificationStandIn() {
  if (bus_ && registration_)
    bus_->run([this] { g_dbus_connection_unregister_object(bus_->connection(), registration_); });
}

std::vector<NotificationStandIn::Shown> NotificationStandIn::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

void NotificationStandIn::invoke(guint32 id, const std::string& action) {
  g_dbus_connection_emit_signal(bus_->connection(), nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked",
                                g_variant_new("(us)", id, action.c_str()), nullptr);
  g_dbus_connection_flush_sync(bus_->connection(), nullptr, nullptr);
}

void NotificationStandIn::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer self) {
  auto* standIn = static_cast<NotificationStandIn*>(self);
  if (std::string_view(method) == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "stand-in", "Tidemark tests", "1", "1.2"));
    return;
  }
  Shown shown;
  const gchar *app, *icon, *summary, *body;
  guint32 replaces = 0;
  GVariantIter* actions = nullptr;
  GVariant* hints = nullptr;
  gint32 timeout = 0;
  g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                &actions, &hints, &timeout);
  const gchar* action;
  while (g_variant_iter_next(actions, "&s", &action)) shown.actions.push_back(action);
  g_variant_iter_free(actions);
  guint8 urgency = 0;
  if (g_variant_lookup(hints, "urgency", "y", &urgency)) shown.urgency = urgency;
  if (GVariant* image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"))) {
    gint32 stride = 0, bits = 0, channels = 0;
    gboolean alpha = FALSE;
    GVariant* bytes = nullptr;
    g_variant_get(image, "(iiibii@ay)", &shown.imageWidth, &shown.imageHeight, &stride, &alpha,
                  &bits, &channels, &bytes);
    gsize size = 0;
    const auto* data = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
    shown.imageBytes.assign(data, data + size);
    g_variant_unref(bytes);
    g_variant_unref(image);
  }
  g_variant_unref(hints);
  shown.appName = app;
  shown.summary = summary;
  shown.body = body;
  {
    std::lock_guard lock(standIn->mutex_);
    shown.id = standIn->shown_.size() + 1;
    standIn->shown_.push_back(shown);
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown.id));
}

}  // namespace tidemark::testing
