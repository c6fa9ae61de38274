#include "kit/desktop/Notifications.hpp"

#include <future>
#include <map>

#include "kit/support/Text.hpp"

namespace tidemark {

struct Notifications::State {
  Log log;
  std::map<guint32, std::string> pages;  // the page of each notification not yet closed
  bool toldMissing = false;

  void shown(GVariant* reply, GError* error, const std::string& url);
  void signal(std::string_view name, GVariant* parameters);
  void open(const std::string& url);
};

namespace {

using Weak = std::weak_ptr<Notifications::State>;

// What a pending Notify call needs once its answer comes.
struct Pending {
  Weak state;
  std::string url;
};

bool isMissingService(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// The bus knows a service that it could not start: dunst or mako installed, say, in a session
// that has no display for them to draw on.
bool isServiceThatCannotStart(const GError* error) {
  if (error == nullptr || error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

void onNotified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (auto state = pending->state.lock()) state->shown(reply, error, pending->url);
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
}

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
              GVariant* parameters, gpointer data) {
  if (auto state = static_cast<Weak*>(data)->lock()) state->signal(name, parameters);
}

// The picture as the image-data hint: width, height, row stride, alpha, bits per sample,
// channels and the RGBA bytes, as the notification protocol has it.
GVariant* imageData(const Pixmap& picture) {
  std::vector<guint8> bytes;
  bytes.reserve(picture.argb.size() * 4);
  for (uint32_t p : picture.argb)
    for (int shift : {16, 8, 0, 24}) bytes.push_back(guint8(p >> shift));
  GVariant* data =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), sizeof(guint8));
  return g_variant_new("(iiibii@ay)", picture.width, picture.height, picture.width * 4, TRUE, 8, 4,
                       data);
}

// A notification's body is markup (the summary is plain text): status-page text such as
// "<i>Degraded</i> & slow" shows as written, and a lone "&" or "<" cannot make the service drop
// the body.
GVariant* notifyArguments(const Alert& alert, const Pixmap& picture) {
  const bool service = alert.kind == Alert::Kind::wentDown || alert.kind == Alert::Kind::cameBack;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s",
                        alert.kind == Alert::Kind::waiting ? "Show the conversation"
                        : service                          ? "Open status page"
                                                           : "Open usage page");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(alert.critical ? 2 : 1));
  if (picture.width > 0 && picture.argb.size() == size_t(picture.width) * picture.height)
    g_variant_builder_add(&hints, "{sv}", "image-data", imageData(picture));
  return g_variant_new("(susssasa{sv}i)", "Tidemark", 0u, "", alert.summary.c_str(),
                       Text::markupEscaped(alert.body).c_str(), &actions, &hints, -1);
}

}  // namespace

void Notifications::State::shown(GVariant* reply, GError* error, const std::string& url) {
  if (reply) {
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    pages[id] = url;
    toldMissing = false;
    return;
  }
  // Each failed start is tried again with the next notification, but said only once.
  if (isMissingService(error) || isServiceThatCannotStart(error)) {
    if (!toldMissing)
      log(isMissingService(error)
              ? "no notification service on the session bus; notifications are not shown"
              : std::string("the notification service could not be started (") + error->message +
                    "); notifications are not shown");
    toldMissing = true;
    return;
  }
  log(std::string("the notification service refused a notification: ") + error->message);
}

void Notifications::State::signal(std::string_view name, GVariant* parameters) {
  guint32 id = 0;
  if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    pages.erase(id);
    return;
  }
  if (name != "ActionInvoked" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  auto page = pages.find(id);
  if (page == pages.end()) return;  // another program's notification
  open(page->second);
}

// GIO's handler for the page, else xdg-open's (a desktop without a handler GIO knows, a browser
// known only as x-www-browser); the address is an argument of its own, never a shell's.
void Notifications::State::open(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return;
  const std::string gio = error ? error->message : "no handler";
  g_clear_error(&error);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  // Without a pid asked for, GLib reaps the child through a fork of its own.
  if (g_spawn_async(nullptr, argv, nullptr,
                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                    nullptr, &error))
    return;
  log("could not open " + url + ": " + gio + "; xdg-open: " + (error ? error->message : "failed"));
  g_clear_error(&error);
}

Notifications::Notifications(SessionBus& bus, Log log)
    : bus_(bus), state_(std::make_shared<State>(State{.log = std::move(log)})) {
  bus_.run([&] {
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.connection(), service, service, nullptr, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        onSignal, new Weak(state_), [](gpointer p) { delete static_cast<Weak*>(p); });
  });
}

Notifications::~Notifications() {
  bus_.run([&] {
    g_dbus_connection_signal_unsubscribe(bus_.connection(), subscription_);
    state_.reset();
  });
}

void Notifications::notify(const Alert& alert, const Pixmap& picture) {
  bus_.post([connection = bus_.connection(), state = Weak(state_), alert, picture] {
    g_dbus_connection_call(connection, service, path, service, "Notify",
                           notifyArguments(alert, picture), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, onNotified,
                           new Pending{state, alert.url});
  });
}

bool Notifications::showNow(SessionBus& bus, const std::string& summary, const std::string& body) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus.connection(), service, path, service, "Notify",
      g_variant_new("(susssasa{sv}i)", "Tidemark", 0u, "", summary.c_str(),
                    Text::markupEscaped(body).c_str(), nullptr, nullptr, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

std::optional<std::string> Notifications::serverInformation(SessionBus& bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus.connection(), service, path, service, "GetServerInformation", nullptr,
      G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  const gchar* name = nullptr;
  const gchar* vendor = nullptr;
  g_variant_get(reply, "(&s&s&s&s)", &name, &vendor, nullptr, nullptr);
  std::string text = std::string(name) + " · " + vendor;
  g_variant_unref(reply);
  return text;
}

}  // namespace tidemark
