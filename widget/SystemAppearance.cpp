#include "widget/SystemAppearance.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>

#include "kit/support/Text.hpp"

namespace tidemark::widget::SystemAppearance {
namespace {

template <typename T>
struct GObjectDeleter {
  void operator()(T* p) const { g_object_unref(p); }
};
struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

constexpr int portalTimeoutMs = 1000;

std::optional<std::string> fromPortal() {
  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, GObjectDeleter<GDBusConnection>> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    g_clear_error(&error);
    return std::nullopt;
  }
  Variant reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read", g_variant_new("(ss)", portalNamespace, portalKey),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, portalTimeoutMs, nullptr, &error));
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // Read answers "(v)"; older portals (Debian 12's among them) put the value in a second
  // variant inside the first.
  Variant value(g_variant_get_child_value(reply.get(), 0));
  while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT))
    value.reset(g_variant_get_variant(value.get()));
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  switch (g_variant_get_uint32(value.get())) {
    case 1:
      return "Dark";
    case 2:
      return "Light";
    default:
      return "Default";
  }
}

std::optional<std::string> fromGnome() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, gnomeSchema, TRUE);
  if (!schema) return std::nullopt;
  std::optional<std::string> style;
  if (g_settings_schema_has_key(schema, gnomeKey)) {
    std::unique_ptr<GSettings, GObjectDeleter<GSettings>> settings(
        g_settings_new_full(schema, nullptr, nullptr));
    gchar* text = g_settings_get_string(settings.get(), gnomeKey);
    style = std::string(text) == "prefer-dark" ? "Dark" : text;
    g_free(text);
  }
  g_settings_schema_unref(schema);
  return style;
}

}  // namespace

std::optional<std::string> interfaceStyle() {
  if (const char* forced = std::getenv("TIDEMARK_INTERFACE_STYLE")) return std::string(forced);
  if (auto portal = fromPortal()) return portal;
  return fromGnome();
}

bool isDarkStyle(const std::optional<std::string>& style) {
  return style && Text::lowerCased(*style) == "dark";
}

bool isDark() {
  return isDarkStyle(interfaceStyle());
}

}  // namespace tidemark::widget::SystemAppearance
