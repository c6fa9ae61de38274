#include "kit/desktop/DBusMenu.hpp"

#include <memory>

namespace tidemark {
namespace {

constexpr const char* interfaceXml =
    "<node><interface name='com.canonical.dbusmenu'>"
    "<method name='GetLayout'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='u' direction='out'/>"
    "<arg type='(ia{sv}av)' direction='out'/></method>"
    "<method name='GetGroupProperties'><arg type='ai' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a(ia{sv})' direction='out'/></method>"
    "<method name='GetProperty'><arg type='i' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='Event'><arg type='i' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='in'/><arg type='u' direction='in'/></method>"
    "<method name='EventGroup'><arg type='a(isvu)' direction='in'/>"
    "<arg type='ai' direction='out'/></method>"
    "<method name='AboutToShow'><arg type='i' direction='in'/><arg type='b' direction='out'/>"
    "</method>"
    "<method name='AboutToShowGroup'><arg type='ai' direction='in'/>"
    "<arg type='ai' direction='out'/><arg type='ai' direction='out'/></method>"
    "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})'/><arg type='a(ias)'/></signal>"
    "<signal name='LayoutUpdated'><arg type='u'/><arg type='i'/></signal>"
    "<signal name='ItemActivationRequested'><arg type='i'/><arg type='u'/></signal>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "</interface></node>";

// Hosts read one underscore as the mark of an access key; a label shows its text as it is.
std::string escapedLabel(const std::string& label) {
  std::string out;
  for (char c : label) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Whether `name` is wanted: an empty list asks for every property.
bool wanted(GVariant* names, std::string_view name) {
  const gsize count = names ? g_variant_n_children(names) : 0;
  if (count == 0) return true;
  for (gsize i = 0; i < count; ++i) {
    const gchar* n = nullptr;
    g_variant_get_child(names, i, "&s", &n);
    if (name == n) return true;
  }
  return false;
}

void returnInvalid(GDBusMethodInvocation* invocation, const std::string& message) {
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                             message.c_str());
}

}  // namespace

DBusMenu::DBusMenu(GDBusConnection* connection, std::string path, Activate activate)
    : connection_(connection), path_(std::move(path)), activate_(std::move(activate)) {
  index();
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaceXml, nullptr);
  static const GDBusInterfaceVTable table = {&DBusMenu::onCall, &DBusMenu::onProperty, nullptr, {}};
  registration_ = g_dbus_connection_register_object(connection_, path_.c_str(), node->interfaces[0],
                                                    &table, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

DBusMenu::~DBusMenu() {
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
}

void DBusMenu::setItems(std::vector<TrayMenuItem> items) {
  if (items == items_) return;
  items_ = std::move(items);
  index();
  ++revision_;
  if (registration_)
    g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), interfaceName,
                                  "LayoutUpdated", g_variant_new("(ui)", revision_, 0), nullptr);
}

// Ids in the order a reader meets the items: the root 0, then depth first.
void DBusMenu::index() {
  entries_.assign(1, Entry{nullptr, {}});
  auto add = [this](auto& self, const std::vector<TrayMenuItem>& items, int parent) -> void {
    for (const auto& item : items) {
      const int id = static_cast<int>(entries_.size());
      entries_.push_back(Entry{&item, {}});
      entries_[parent].children.push_back(id);
      self(self, item.children, id);
    }
  };
  add(add, items_, 0);
}

GVariant* DBusMenu::properties(int id, GVariant* names) const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  auto put = [&](const char* name, GVariant* value) {
    if (wanted(names, name))
      g_variant_builder_add(&b, "{sv}", name, value);
    else
      g_variant_unref(g_variant_ref_sink(value));
  };
  const TrayMenuItem* item = entries_[id].item;
  if (!item || !item->children.empty()) put("children-display", g_variant_new_string("submenu"));
  if (item && item->separator) put("type", g_variant_new_string("separator"));
  if (item && !item->separator)
    put("label", g_variant_new_string(escapedLabel(item->label).c_str()));
  if (item && !item->enabled) put("enabled", g_variant_new_boolean(FALSE));
  return g_variant_builder_end(&b);
}

GVariant* DBusMenu::layout(int id, int depth, GVariant* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0)
    for (int child : entries_[id].children)
      g_variant_builder_add(&children, "v", layout(child, depth < 0 ? depth : depth - 1, names));
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

bool DBusMenu::clicked(int id, std::string_view event) {
  if (id <= 0 || id >= static_cast<int>(entries_.size())) return false;
  const TrayMenuItem* item = entries_[id].item;
  if (event != "clicked" || !item->enabled || item->action.kind == TrayAction::Kind::none)
    return true;
  const TrayAction action = item->action;  // the callback may replace the menu
  activate_(action);
  return true;
}

void DBusMenu::call(const std::string& method, GVariant* parameters,
                    GDBusMethodInvocation* invocation) {
  const int count = static_cast<int>(entries_.size());
  auto known = [&](int id) { return id >= 0 && id < count; };
  if (method == "GetLayout") {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    if (known(parent))
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth, names)));
    else
      returnInvalid(invocation, "no menu item " + std::to_string(parent));
    g_variant_unref(names);
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    const gsize n = g_variant_n_children(ids);
    for (gsize i = 0; i < (n ? n : gsize(count)); ++i) {
      gint32 id = static_cast<gint32>(i);
      if (n) g_variant_get_child(ids, i, "i", &id);
      if (known(id)) g_variant_builder_add(&b, "(i@a{sv})", id, properties(id, names));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &b));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    GVariant* all = known(id) ? properties(id, nullptr) : nullptr;
    GVariant* value = all ? g_variant_lookup_value(all, name, nullptr) : nullptr;
    if (value)
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    else
      returnInvalid(invocation, "no property " + std::string(name));
    if (value) g_variant_unref(value);
    if (all) g_variant_unref(g_variant_ref_sink(all));
  } else if (method == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    // Answer first: the action may take a moment, and the host waits for the answer.
    const std::string name = event;
    if (known(id)) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      clicked(id, name);
    } else {
      returnInvalid(invocation, "no menu item " + std::to_string(id));
    }
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<std::pair<int, std::string>> chosen;
    gint32 id = 0;
    const gchar* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (known(id))
        chosen.emplace_back(id, event);
      else
        g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (const auto& [i, e] : chosen) clicked(i, e);
  } else if (method == "AboutToShow") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai)", &ids);
    GVariantBuilder updates, errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id))
      if (!known(id)) g_variant_builder_add(&errors, "i", id);
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
  }
}

void DBusMenu::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
  static_cast<DBusMenu*>(self)->call(method, parameters, invocation);
}

GVariant* DBusMenu::onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError** error, gpointer) {
  const std::string_view n = name;
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string("ltr");
  if (n == "Status") return g_variant_new_string("normal");
  if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace tidemark
