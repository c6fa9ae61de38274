#include "kit/desktop/Tray.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include "kit/desktop/DBusMenu.hpp"
#include "kit/desktop/TrayTheme.hpp"
#include "kit/store/PrivateFolder.hpp"

namespace tidemark {
namespace {

constexpr const char* itemInterface = "org.kde.StatusNotifierItem";

constexpr const char* itemXml =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconThemePath' type='s' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<property name='XAyatanaLabel' type='s' access='read'/>"
    "<property name='XAyatanaLabelGuide' type='s' access='read'/>"
    "<property name='XAyatanaOrderingIndex' type='u' access='read'/>"
    "<method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "</method>"
    "<method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "</method>"
    "<method name='SecondaryActivate'><arg type='i' direction='in'/>"
    "<arg type='i' direction='in'/></method>"
    "<method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg type='s'/></signal>"
    "<signal name='XAyatanaNewLabel'><arg type='s'/><arg type='s'/></signal>"
    "</interface></node>";

std::atomic<int> trays{0};

// Pixels as the protocol carries them: ARGB32 in network byte order.
GVariant* pixmaps(const std::vector<Pixmap>& images) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& image : images) {
    std::vector<guint8> bytes;
    bytes.reserve(image.argb.size() * 4);
    for (uint32_t v : image.argb)
      for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<guint8>(v >> shift));
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", image.width, image.height, data);
  }
  return g_variant_builder_end(&b);
}

std::string escapedMarkup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// A child of the daemon starts with nothing blocked, whatever the daemon blocks for itself.
void unblockSignals(gpointer) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

std::vector<gchar*> argvOf(const std::vector<std::string>& args) {
  std::vector<gchar*> argv;
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

bool ownName(GDBusConnection* connection, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer == 1;  // the primary owner
}

}  // namespace

struct Tray::State : std::enable_shared_from_this<Tray::State> {
  using Weak = std::weak_ptr<State>;

  GDBusConnection* connection = nullptr;
  std::string busName;
  Log log;
  std::function<void()> refresh;
  TrayContent content;
  guint registration = 0;
  guint watch = 0;
  bool offered = false;  // the item's objects are served and its name is owned
  bool toldNoHost = false;
  std::unique_ptr<DBusMenu> menu;
  std::filesystem::path themeFolder;  // empty when no private folder could be had
  std::string iconName;               // the icon in the theme; empty when it has none

  void start();
  void writeTheme();
  void stop();
  void show(TrayContent next);
  void emit(const char* signal, GVariant* parameters = nullptr) const;
  GVariant* property(std::string_view name) const;
  void registerWithWatcher();
  void perform(const TrayAction& action);
  void open(const std::string& uri) const;
};

void Tray::State::start() {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(itemXml, nullptr);
  static const GDBusInterfaceVTable table = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer) {
        // The menu is the item (ItemIsMenu): clicks and scrolls ask for nothing more.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
         gpointer self) { return static_cast<State*>(self)->property(name); },
      nullptr,
      {}};
  registration = g_dbus_connection_register_object(connection, itemPath, node->interfaces[0],
                                                   &table, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  menu = std::make_unique<DBusMenu>(connection, menuPath,
                                    [this](const TrayAction& action) { perform(action); });
  if (!registration || !menu->registered() || !ownName(connection, busName)) {
    log("the tray icon could not be offered on the session bus");
    return;
  }
  offered = true;
  watch = g_bus_watch_name_on_connection(
      connection, watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer p) {
        if (auto s = static_cast<Weak*>(p)->lock()) s->registerWithWatcher();
      },
      [](GDBusConnection*, const gchar*, gpointer p) {
        auto s = static_cast<Weak*>(p)->lock();
        if (!s || s->toldNoHost) return;
        s->toldNoHost = true;
        s->log(
            "no tray host on the session bus (no StatusNotifierWatcher); the tray icon is "
            "not shown");
      },
      new Weak(shared_from_this()), [](gpointer p) { delete static_cast<Weak*>(p); });
}

void Tray::State::stop() {
  if (watch) g_bus_unwatch_name(watch);
  menu.reset();
  if (registration) g_dbus_connection_unregister_object(connection, registration);
}

void Tray::State::registerWithWatcher() {
  auto* weak = new Weak(weak_from_this());
  g_dbus_connection_call(
      connection, watcherName, "/StatusNotifierWatcher", watcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<Weak> weak(static_cast<Weak*>(p));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) g_variant_unref(reply);
        if (auto s = weak->lock(); s && error)
          s->log(std::string("the tray host refused the icon: ") + error->message);
        g_clear_error(&error);
      },
      weak);
}

GVariant* Tray::State::property(std::string_view name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string("tidemark");
  if (name == "Title") return g_variant_new_string(content.tooltipTitle.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string(iconName.c_str());
  // Hosts read the theme's path once, with the item (no signal tells of another), so it is
  // there from the start, before the first picture.
  if (name == "IconThemePath") return g_variant_new_string(themeFolder.c_str());
  if (name == "IconPixmap") return pixmaps(content.icon);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps({});
  if (name == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", pixmaps({}),
                         escapedMarkup(content.tooltipTitle).c_str(),
                         escapedMarkup(content.tooltipBody).c_str());
  if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (name == "Menu") return g_variant_new_object_path(menuPath);
  if (name == "XAyatanaLabel") return g_variant_new_string(content.label.c_str());
  if (name == "XAyatanaLabelGuide") return g_variant_new_string(content.labelGuide.c_str());
  if (name == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
  return g_variant_new_string("");  // the overlay's and attention's names: there are none
}

void Tray::State::emit(const char* signal, GVariant* parameters) const {
  g_dbus_connection_emit_signal(connection, nullptr, itemPath, itemInterface, signal, parameters,
                                nullptr);
}

// The picture also as a named icon of a theme of its own, which hosts load at the size they
// draw; the pixmaps stay for hosts that read no themes.
void Tray::State::writeTheme() {
  iconName.clear();
  if (themeFolder.empty() || content.icon.empty()) return;
  const std::string name = TrayTheme::nameOf(content.icon);
  if (auto error = TrayTheme::write(themeFolder, name, content.icon)) {
    log("the tray icon's theme could not be written in " + themeFolder.string() + ": " +
        error.message());
    return;
  }
  iconName = name;
}

void Tray::State::show(TrayContent next) {
  const TrayContent before = std::exchange(content, std::move(next));
  if (content.icon != before.icon) writeTheme();
  if (registration) {
    if (content.icon != before.icon) emit("NewIcon");
    if (content.tooltipTitle != before.tooltipTitle) emit("NewTitle");
    if (content.tooltipTitle != before.tooltipTitle || content.tooltipBody != before.tooltipBody)
      emit("NewToolTip");
    if (content.label != before.label || content.labelGuide != before.labelGuide)
      emit("XAyatanaNewLabel",
           g_variant_new("(ss)", content.label.c_str(), content.labelGuide.c_str()));
  }
  if (menu) menu->setItems(content.menu);
}

void Tray::State::open(const std::string& uri) const {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    log("could not open " + uri + ": " + (error ? error->message : "no handler"));
    g_clear_error(&error);
  }
}

void Tray::State::perform(const TrayAction& action) {
  switch (action.kind) {
    case TrayAction::Kind::none:
      return;
    case TrayAction::Kind::refresh:
      if (refresh) refresh();
      return;
    case TrayAction::Kind::open:
      open(action.uri);
      return;
    case TrayAction::Kind::run:
    case TrayAction::Kind::runThenOpen:
      break;
  }
  if (action.argv.empty()) return;
  const bool wait = action.kind == TrayAction::Kind::runThenOpen;
  auto argv = argvOf(action.argv);
  GPid pid = 0;
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD GLib leaves the program on its own (no zombie, nothing to wait).
  const auto flags = wait ? G_SPAWN_DO_NOT_REAP_CHILD : G_SPAWN_DEFAULT;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, unblockSignals, nullptr, &pid, &error)) {
    log("could not start " + action.argv[0] + ": " + (error ? error->message : "unknown error"));
    g_clear_error(&error);
    return;
  }
  if (!wait) return;
  // The program's end is awaited on a thread of its own, so the bus never waits on it.
  std::thread([pid, uri = action.uri, program = action.argv[0], weak = weak_from_this()] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_spawn_close_pid(pid);
    auto self = weak.lock();
    if (!self) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      self->open(uri);
    else
      self->log(program + " failed; nothing to open");
  }).detach();
}

Tray::Tray(SessionBus& bus, Log log, std::function<void()> refresh)
    : bus_(bus), state_(std::make_shared<State>()) {
  state_->connection = bus.connection();
  state_->busName =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++trays);
  state_->log = std::move(log);
  state_->refresh = std::move(refresh);
  if (auto folder = PrivateFolder::first(PrivateFolder::runtimeFirst())) {
    if (auto theme = PrivateFolder::prepare(*folder / "tray-icon")) state_->themeFolder = *theme;
  }
  bus_.run([this] { state_->start(); });
  if (state_->offered) busName_ = state_->busName;
}

Tray::~Tray() {
  bus_.run([this] {
    state_->stop();
    state_.reset();
  });
}

void Tray::show(TrayContent content) {
  bus_.run([&] { state_->show(std::move(content)); });
}

}  // namespace tidemark
