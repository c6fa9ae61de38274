// The live desktop widget behind `tidemark-widget run`: one window per size, each following its
// own timeline; every window asks again at once when the document is replaced, when the settings
// file changes and when the desktop's dark mode changes.
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtkmm.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

#include "apps/tidemark-widget/live/LiveHost.hpp"
#include "apps/tidemark-widget/ConfigurationOptions.hpp"
#include "apps/tidemark-widget/live/WidgetWindow.hpp"
#include "kit/store/AppGroup.hpp"
#include "widget/SystemAppearance.hpp"
#include "widget/WidgetSettings.hpp"

namespace tidemark::cli {

namespace {

namespace SystemAppearance = widget::SystemAppearance;
using widget::WidgetSettings::Overrides;

// What the running host holds: the windows, the flags they were started with and the watches
// that tell them to ask again.
class Host {
 public:
  Host(std::vector<widget::WidgetFamily> families, Overrides flags)
      : families_(std::move(families)),
        flags_(std::move(flags)),
        settingsPath_(widget::WidgetSettings::defaultPath()) {}

  ~Host() {
    if (portal_) {
      g_dbus_connection_signal_unsubscribe(portal_, portalSubscription_);
      g_object_unref(portal_);
    }
    if (gnome_) g_object_unref(gnome_);
  }

  void start(const Glib::RefPtr<Gtk::Application>& app) {
    useTransparentBackground();
    const auto settings = readSettings();
    for (widget::WidgetFamily family : families_) {
      auto window = std::make_unique<WidgetWindow>(
          family, widget::WidgetSettings::configurationFor(family, settings, flags_));
      app->add_window(*window);
      window->present();
      windows_.push_back(std::move(window));
    }
    watchDocument();
    watchSettings();
    watchAppearance();
  }

 private:
  widget::WidgetSettings::Settings readSettings() const {
    auto settings = widget::WidgetSettings::read(settingsPath_);
    for (const std::string& problem : settings.problems)
      std::cerr << programName() << " run: " << problem << "\n";
    return settings;
  }

  void reloadAll() {
    for (auto& w : windows_) w->reloadTimeline();
  }

  // File events come in bursts (a write, then a rename); one reload after the burst is enough.
  void reloadSoon() {
    if (pending_.connected()) return;
    pending_ = Glib::signal_timeout().connect(
        [this] {
          reloadAll();
          return false;
        },
        100);
  }

  static bool meaningful(Gio::FileMonitor::Event event) {
    return event != Gio::FileMonitor::Event::ATTRIBUTE_CHANGED &&
           event != Gio::FileMonitor::Event::PRE_UNMOUNT &&
           event != Gio::FileMonitor::Event::UNMOUNTED;
  }

  // Stands in for the companion's request to reload timelines: the writer replaces
  // snapshot.json atomically, and the windows read it again at once.
  void watchDocument() {
    const auto container = AppGroup::container();
    if (!container) return;
    documentMonitor_ = Gio::File::create_for_path(*container / "snapshot.json")
                           ->monitor_file(Gio::FileMonitorFlags::WATCH_MOVES);
    documentMonitor_->signal_changed().connect([this](const Glib::RefPtr<Gio::File>&,
                                                      const Glib::RefPtr<Gio::File>&,
                                                      Gio::FileMonitor::Event event) {
      if (meaningful(event)) reloadSoon();
    });
  }

  void watchSettings() {
    settingsMonitor_ =
        Gio::File::create_for_path(settingsPath_)->monitor_file(Gio::FileMonitorFlags::WATCH_MOVES);
    settingsMonitor_->signal_changed().connect([this](const Glib::RefPtr<Gio::File>&,
                                                      const Glib::RefPtr<Gio::File>&,
                                                      Gio::FileMonitor::Event event) {
      if (!meaningful(event) || settingsPending_.connected()) return;
      settingsPending_ = Glib::signal_timeout().connect(
          [this] {
            const auto settings = readSettings();
            for (auto& w : windows_)
              w->configure(widget::WidgetSettings::configurationFor(w->family(), settings, flags_));
            return false;
          },
          100);
    });
  }

  // The desktop tells of a new dark mode through the portal's SettingChanged signal, and GNOME
  // through its settings key; either makes every window ask for a timeline whose entries read
  // the appearance anew.
  void watchAppearance() {
    GError* error = nullptr;
    portal_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (portal_)
      portalSubscription_ = g_dbus_connection_signal_subscribe(
          portal_, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings",
          "SettingChanged", "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          &Host::onPortalSignal, this, nullptr);
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
      if (GSettingsSchema* schema =
              g_settings_schema_source_lookup(source, SystemAppearance::gnomeSchema, TRUE)) {
        if (g_settings_schema_has_key(schema, SystemAppearance::gnomeKey)) {
          gnome_ = g_settings_new_full(schema, nullptr, nullptr);
          const std::string signal = std::string("changed::") + SystemAppearance::gnomeKey;
          g_signal_connect(gnome_, signal.c_str(), G_CALLBACK(&Host::onGnomeChanged), this);
          // GSettings tells of changes only to keys read since the handler was connected.
          g_free(g_settings_get_string(gnome_, SystemAppearance::gnomeKey));
        }
        g_settings_schema_unref(schema);
      }
    }
  }

  static void onPortalSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* parameters, gpointer self) {
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    g_variant_get(parameters, "(&s&sv)", &space, &key, nullptr);
    if (std::string_view(space) == SystemAppearance::portalNamespace &&
        std::string_view(key) == SystemAppearance::portalKey)
      static_cast<Host*>(self)->reloadAll();
  }

  static void onGnomeChanged(GSettings*, const gchar*, gpointer self) {
    static_cast<Host*>(self)->reloadAll();
  }

  // With a compositor the corners outside the widget's rounded container show the desktop.
  static void useTransparentBackground() {
    auto display = Gdk::Display::get_default();
    if (!display || !display->is_composited()) return;
    auto css = Gtk::CssProvider::create();
    css->load_from_data("window.tidemark-widget { background: transparent; }");
    Gtk::StyleContext::add_provider_for_display(display, css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  std::vector<widget::WidgetFamily> families_;
  Overrides flags_;
  std::filesystem::path settingsPath_;
  std::vector<std::unique_ptr<WidgetWindow>> windows_;
  Glib::RefPtr<Gio::FileMonitor> documentMonitor_;
  Glib::RefPtr<Gio::FileMonitor> settingsMonitor_;
  sigc::connection pending_;
  sigc::connection settingsPending_;
  GDBusConnection* portal_ = nullptr;
  guint portalSubscription_ = 0;
  GSettings* gnome_ = nullptr;
};

gboolean quitApplication(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int runLiveHost(const Args& args) {
  const std::string name = programName() + " run";
  auto families = familyOptions(args, name);
  if (!families) return usage;
  if (families->empty())
    families = std::vector(widget::UsageWidget::supportedFamilies.begin(),
                           widget::UsageWidget::supportedFamilies.end());
  auto flags = configurationFlags(args, name);
  if (!flags) return usage;
  useContainerOption(args);
  if (!gtk_init_check())
    return fail(name +
                ": cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY leads to one)");

  auto app =
      Gtk::Application::create("com.vantorix.Tidemark.Widget", Gio::Application::Flags::NON_UNIQUE);
  Host host(*families, *flags);
  app->signal_activate().connect([&] { host.start(app); });
  g_unix_signal_add(SIGINT, &quitApplication, app->gobj());
  g_unix_signal_add(SIGTERM, &quitApplication, app->gobj());
  char program[] = "tidemark-widget";
  char* argv[] = {program, nullptr};
  return app->run(1, argv);
}

}  // namespace tidemark::cli
