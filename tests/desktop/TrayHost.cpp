#include "tests/desktop/TrayHost.hpp"

#include <gtest/gtest.h>

#include "kit/desktop/Tray.hpp"

namespace tidemark::testing {

namespace {

void outline(GVariant* item, int depth, std::vector<std::string>& lines) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariantIter* children = nullptr;
  g_variant_get(item, "(i@a{sv}av)", &id, &props, &children);
  if (depth > 0) {
    std::string line(2 * (depth - 1), ' ');
    const gchar* s = nullptr;
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "type", "&s", &s)) line += std::string("--- ") + s;
    if (g_variant_lookup(props, "label", "&s", &s)) line += s;
    if (g_variant_lookup(props, "enabled", "b", &enabled) && !enabled) line += " [off]";
    if (g_variant_lookup(props, "children-display", "&s", &s)) line += std::string(" [") + s + "]";
    lines.push_back(line);
  }
  GVariant* child = nullptr;
  while (g_variant_iter_next(children, "v", &child)) {
    outline(child, depth + 1, lines);
    g_variant_unref(child);
  }
  g_variant_iter_free(children);
  g_variant_unref(props);
}

}  // namespace

TrayHost::TrayHost(const std::string& address, std::string item)
    : bus_(std::move(*SessionBus::connect(address))), item_(std::move(item)) {}

GVariant* TrayHost::call(const char* path, const char* interface, const char* method,
                         GVariant* args, const char* replyType) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_->connection(), item_.c_str(), path, interface,
                                                method, args, G_VARIANT_TYPE(replyType),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
  }
  return reply;
}

GVariant* TrayHost::property(const char* name) {
  GVariant* reply = call(Tray::itemPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::string TrayHost::text(const char* name) {
  GVariant* v = property(name);
  std::string s = v ? g_variant_get_string(v, nullptr) : "";
  if (v) g_variant_unref(v);
  return s;
}

std::pair<unsigned, std::vector<std::string>> TrayHost::menu() {
  GVariant* reply =
      call(Tray::menuPath, "com.canonical.dbusmenu", "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  std::vector<std::string> lines;
  if (!reply) return {0, lines};
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  outline(root, 0, lines);
  g_variant_unref(root);
  g_variant_unref(reply);
  return {revision, lines};
}

int TrayHost::idOf(const std::string& label) {
  GVariant* reply =
      call(Tray::menuPath, "com.canonical.dbusmenu", "GetGroupProperties",
           g_variant_new("(@ai@as)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                         g_variant_new_strv(nullptr, 0)),
           "(a(ia{sv}))");
  if (!reply) return -1;
  int found = -1;
  GVariantIter* items = nullptr;
  g_variant_get(reply, "(a(ia{sv}))", &items);
  gint32 id = 0;
  GVariant* props = nullptr;
  while (g_variant_iter_next(items, "(i@a{sv})", &id, &props)) {
    const gchar* l = nullptr;
    if (g_variant_lookup(props, "label", "&s", &l) && label == l && found < 0) found = id;
    g_variant_unref(props);
  }
  g_variant_iter_free(items);
  g_variant_unref(reply);
  return found;
}

void TrayHost::click(int id) {
  GVariant* reply = call(Tray::menuPath, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), "()");
  if (reply) g_variant_unref(reply);
}

}  // namespace tidemark::testing
