// The live desktop widget behind `tidemark-widget run`: one window per size, each following its
// own timeline; every window asks again at once when the document is replaced, when the settings
// file changes and when the desktop's dark mode changes. One host runs per state folder: a later
// `run` hands its arguments to it. On a Wayland compositor with the layer-shell protocol each
// size is a layer surface on the bottom layer; elsewhere the windows are plain X11 windows
// (through XWayland on other Wayland desktops). Both are painted with Cairo, which keeps three
// sizes within a few megabytes. The host keeps one list of surfaces and never asks which desktop
// they are on (WidgetOutput).
#include "apps/tidemark-widget/live/LiveHost.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>

#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "apps/cli/HelperProgram.hpp"
#include "apps/tidemark-widget/Commands.hpp"
#include "apps/tidemark-widget/ConfigurationOptions.hpp"
#include "apps/tidemark-widget/live/SingleInstance.hpp"
#include "apps/tidemark-widget/live/WidgetOutput.hpp"
#include "kit/companion/DaemonLock.hpp"
#include "kit/store/AppGroup.hpp"
#include "widget/SystemAppearance.hpp"
#include "widget/WidgetPlacement.hpp"
#include "widget/WidgetSettings.hpp"

namespace tidemark::cli {

namespace {

namespace SystemAppearance = widget::SystemAppearance;
namespace WidgetPlacement = widget::WidgetPlacement;
namespace WidgetSettings = widget::WidgetSettings;
using widget::WidgetFamily;
using WidgetSettings::Overrides;

// The right-click menu's actions.
enum Action { refreshNow, themeSystem, themeLight, themeDark, showActive, hideSize, quitHost };

}  // namespace

// What the running host holds: the desktop, a surface for each size, the flags each was started
// with, and the watches that tell them to ask again.
class LiveHost::Impl {
 public:
  Impl(std::unique_ptr<WidgetOutput> output, std::optional<std::filesystem::path> state,
       std::filesystem::path settings)
      : output_(std::move(output)),
        state_(std::move(state)),
        settingsPath_(std::move(settings)),
        loop_(g_main_loop_new(nullptr, FALSE)) {}

  ~Impl() {
    if (portal_) {
      g_dbus_connection_signal_unsubscribe(portal_, portalSubscription_);
      g_object_unref(portal_);
    }
    if (gnome_) g_object_unref(gnome_);
    if (documentMonitor_) g_object_unref(documentMonitor_);
    if (settingsMonitor_) g_object_unref(settingsMonitor_);
    // Before the desktop they are on.
    surfaces_.clear();
    output_.reset();
    g_main_loop_unref(loop_);
  }

  void run() {
    output_->start([this] { quit(); });
    output_->flush();
    watchDocument();
    watchSettings();
    watchAppearance();
    g_main_loop_run(loop_);
  }

  void quit() { g_main_loop_quit(loop_); }

  void show(const std::vector<WidgetFamily>& named, const Overrides& flags) {
    const auto settings = readSettings();
    std::vector<WidgetFamily> families = named;
    if (families.empty())
      for (WidgetFamily f : widget::allFamilies)
        if (!settings.hidden.contains(f)) families.push_back(f);
    for (WidgetFamily f : named)
      if (settings.hidden.contains(f))
        WidgetSettings::change(settingsPath_, widget::familyName(f), "hidden", std::nullopt);
    const auto remembered = state_ ? WidgetPlacement::read(WidgetPlacement::file(*state_))
                                   : WidgetPlacement::Positions{};
    const auto places = output_->places(families, remembered);
    for (size_t i = 0; i < families.size(); ++i) {
      const WidgetFamily f = families[i];
      flags_[f] = flags;
      auto configuration = WidgetSettings::configurationFor(f, settings, flags);
      if (WidgetSurface* w = surfaceOf(f))
        w->configure(std::move(configuration));
      else
        surfaces_.push_back(output_->create(f, std::move(configuration), places[i], events()));
      surfaceOf(f)->show();
    }
    output_->flush();
  }

  size_t shownCount() const {
    size_t n = 0;
    for (const auto& w : surfaces_) n += w->shown();
    return n;
  }

 private:
  WidgetSurface* surfaceOf(WidgetFamily family) {
    for (auto& w : surfaces_)
      if (w->family() == family) return w.get();
    return nullptr;
  }

  WidgetOutput::Events events() {
    return {[this](WidgetSurface& w, WidgetPlacement::Point at) { remember(w.family(), at); },
            [this](WidgetSurface& w) { return menu(w); }};
  }

  void remember(WidgetFamily family, WidgetPlacement::Point at) {
    if (state_) WidgetPlacement::remember(WidgetPlacement::file(*state_), family, at);
  }

  // The menu of a size shown with `c`.
  std::vector<MenuItem> menuItems(const widget::ConfigureTidemarkWidget& c) {
    const auto large = WidgetSettings::configurationFor(WidgetFamily::large, readSettings(),
                                                        flags_[WidgetFamily::large]);
    return {
        {"Refresh now", refreshNow},
        {"Theme: System", themeSystem, c.theme == widget::WidgetThemeOption::system, true},
        {"Theme: Light", themeLight, c.theme == widget::WidgetThemeOption::light},
        {"Theme: Dark", themeDark, c.theme == widget::WidgetThemeOption::dark},
        {"Show active conversations (large)", showActive, large.showsActive, true},
        {"Hide this size", hideSize, false, true},
        {"Quit", quitHost},
    };
  }

  static ui::ColorScheme menuScheme(const widget::ConfigureTidemarkWidget& c) {
    return widget::colorScheme(c.theme).value_or(
        SystemAppearance::isDark() ? ui::ColorScheme::dark : ui::ColorScheme::light);
  }

  WidgetOutput::Menu menu(const WidgetSurface& w) {
    const WidgetFamily family = w.family();
    return {menuItems(w.configuration()), menuScheme(w.configuration()),
            [this, family](int action) { act(action, family); }};
  }

  void act(int action, WidgetFamily family) {
    switch (action) {
      case refreshNow:
        refresh();
        break;
      case themeSystem:
        setTheme(widget::WidgetThemeOption::system);
        break;
      case themeLight:
        setTheme(widget::WidgetThemeOption::light);
        break;
      case themeDark:
        setTheme(widget::WidgetThemeOption::dark);
        break;
      case showActive: {
        const auto large = WidgetSettings::configurationFor(WidgetFamily::large, readSettings(),
                                                            flags_[WidgetFamily::large]);
        flags_[WidgetFamily::large].showsActive.reset();
        WidgetSettings::change(settingsPath_, "large", "show-active",
                               large.showsActive ? "false" : "true");
        reconfigureAll();
        break;
      }
      case hideSize:
        std::erase_if(surfaces_,
                      [&](const auto& w) { return w->family() == family && !w->hide(); });
        output_->flush();
        WidgetSettings::change(settingsPath_, widget::familyName(family), "hidden", "true");
        if (shownCount() == 0) quit();
        break;
      case quitHost:
        quit();
        break;
    }
  }

  // The choice holds for every size: the whole widget's theme, no size's own, no flag's.
  void setTheme(widget::WidgetThemeOption theme) {
    for (WidgetFamily f : widget::allFamilies) {
      flags_[f].theme.reset();
      WidgetSettings::change(settingsPath_, widget::familyName(f), "theme", std::nullopt);
    }
    WidgetSettings::change(settingsPath_, "widget", "theme", std::string(widget::rawValue(theme)));
    reconfigureAll();
  }

  // Asks the running companion for a pass at once (SIGUSR1); without one runs `tidemark
  // refresh` on the same folder. Only this installation's daemon program is signalled: the lock
  // file may name any process (SIGUSR1 ends most of them).
  void refresh() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::filesystem::path tool = self.parent_path() / "tidemark";
    // Built, the tool sits in a folder of its own beside this one; installed, this program is
    // in libexec/tidemark and the tool in bin.
    for (const char* other : {"../tidemark/tidemark", "../../bin/tidemark"})
      if (error || !std::filesystem::exists(tool)) tool = self.parent_path() / other;
    const bool found = !error && std::filesystem::exists(tool);
    if (state_ && found)
      if (const auto pid =
              DaemonLock::runningDaemon(*state_, helperProgramOf(tool, "tidemark-full"))) {
        if (kill(*pid, SIGUSR1) == 0) return;
      }
    std::string program = found ? tool.string() : "tidemark";
    std::vector<std::string> words = {program, "refresh"};
    if (state_) words.insert(words.end(), {"--dir", state_->string()});
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    GPid child = 0;
    GError* problem = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH |
                                   G_SPAWN_STDOUT_TO_DEV_NULL),
                       nullptr, nullptr, &child, &problem)) {
      std::cerr << programName() << " run: cannot run " << program
                << " refresh: " << (problem ? problem->message : "") << "\n";
      g_clear_error(&problem);
      return;
    }
    g_child_watch_add(
        child, [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
  }

  WidgetSettings::Settings readSettings() const {
    auto settings = WidgetSettings::read(settingsPath_);
    for (const std::string& problem : settings.problems)
      std::cerr << programName() << " run: " << problem << "\n";
    return settings;
  }

  void reconfigureAll() {
    const auto settings = readSettings();
    for (auto& w : surfaces_)
      w->configure(WidgetSettings::configurationFor(w->family(), settings, flags_[w->family()]));
  }

  void reloadAll() {
    for (auto& w : surfaces_) w->reloadTimeline();
  }

  // File events come in bursts (a write, then a rename); one reload after the burst is enough.
  static void later(guint& pending, void (*action)(Impl*), Impl* self) {
    if (pending) return;
    struct Call {
      guint* pending;
      void (*action)(Impl*);
      Impl* self;
    };
    pending = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 100,
        [](gpointer data) {
          auto* c = static_cast<Call*>(data);
          *c->pending = 0;
          c->action(c->self);
          return gboolean(G_SOURCE_REMOVE);
        },
        new Call{&pending, action, self}, [](gpointer data) { delete static_cast<Call*>(data); });
  }

  static bool meaningful(GFileMonitorEvent event) {
    return event != G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED &&
           event != G_FILE_MONITOR_EVENT_PRE_UNMOUNT && event != G_FILE_MONITOR_EVENT_UNMOUNTED;
  }

  static GFileMonitor* monitor(const std::filesystem::path& path, GCallback changed, Impl* self) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileMonitor* m = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (m) g_signal_connect(m, "changed", changed, self);
    return m;
  }

  // Stands in for the companion's request to reload timelines: the writer replaces
  // snapshot.json atomically, and the windows read it again at once.
  void watchDocument() {
    if (!state_) return;
    documentMonitor_ =
        monitor(*state_ / "snapshot.json",
                G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent e, gpointer self) {
                  auto* host = static_cast<Impl*>(self);
                  if (meaningful(e))
                    later(
                        host->documentPending_, [](Impl* h) { h->reloadAll(); }, host);
                }),
                this);
  }

  void watchSettings() {
    settingsMonitor_ =
        monitor(settingsPath_,
                G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent e, gpointer self) {
                  auto* host = static_cast<Impl*>(self);
                  if (meaningful(e))
                    later(
                        host->settingsPending_, [](Impl* h) { h->reconfigureAll(); }, host);
                }),
                this);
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
          &Impl::onPortalSignal, this, nullptr);
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
      if (GSettingsSchema* schema =
              g_settings_schema_source_lookup(source, SystemAppearance::gnomeSchema, TRUE)) {
        if (g_settings_schema_has_key(schema, SystemAppearance::gnomeKey)) {
          gnome_ = g_settings_new_full(schema, nullptr, nullptr);
          const std::string signal = std::string("changed::") + SystemAppearance::gnomeKey;
          g_signal_connect(gnome_, signal.c_str(), G_CALLBACK(&Impl::onGnomeChanged), this);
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
      static_cast<Impl*>(self)->reloadAll();
  }

  static void onGnomeChanged(GSettings*, const gchar*, gpointer self) {
    static_cast<Impl*>(self)->reloadAll();
  }

  std::unique_ptr<WidgetOutput> output_;
  std::optional<std::filesystem::path> state_;
  std::filesystem::path settingsPath_;
  GMainLoop* loop_;
  std::vector<std::unique_ptr<WidgetSurface>> surfaces_;
  std::map<WidgetFamily, Overrides> flags_;
  GFileMonitor* documentMonitor_ = nullptr;
  GFileMonitor* settingsMonitor_ = nullptr;
  guint documentPending_ = 0;
  guint settingsPending_ = 0;
  GDBusConnection* portal_ = nullptr;
  guint portalSubscription_ = 0;
  GSettings* gnome_ = nullptr;
};

LiveHost::LiveHost(std::unique_ptr<WidgetOutput> output, std::optional<std::filesystem::path> state,
                   std::filesystem::path settings)
    : impl_(std::make_unique<Impl>(std::move(output), std::move(state), std::move(settings))) {}

LiveHost::~LiveHost() = default;

void LiveHost::run() {
  impl_->run();
}

void LiveHost::quit() {
  impl_->quit();
}

void LiveHost::show(const std::vector<widget::WidgetFamily>& families,
                    const widget::WidgetSettings::Overrides& flags) {
  impl_->show(families, flags);
}

size_t LiveHost::shownCount() const {
  return impl_->shownCount();
}

namespace {

LiveHost* runningHost = nullptr;

// A later `run`'s arguments, applied to the running host.
int applyHandedRun(const Args& args) {
  if (args.has("--quit")) {
    runningHost->quit();
    return ok;
  }
  const std::string name = programName() + " run";
  auto families = familyOptions(args, name);
  auto flags = configurationFlags(args, name);
  if (!families || !flags) return usage;
  runningHost->show(*families, *flags);
  return ok;
}

gboolean onHandedRun(gint, GIOCondition, gpointer instance) {
  int connection = -1;
  const auto words = static_cast<SingleInstance*>(instance)->receive(connection);
  if (!words) return G_SOURCE_CONTINUE;
  const int status = runCommandWith(applyHandedRun).invoke(*words);
  SingleInstance::reply(connection, {status, ""});
  return G_SOURCE_CONTINUE;
}

gboolean onQuitSignal(gpointer) {
  if (runningHost) runningHost->quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int runLiveHost(const Args& args) {
  const std::string name = programName() + " run";
  auto families = familyOptions(args, name);
  if (!families) return usage;
  auto flags = configurationFlags(args, name);
  if (!flags) return usage;
  useContainerOption(args);
  const auto state = AppGroup::container();
  // Its lock, its socket and its positions live there: only in a folder that is this user's.
  if (state)
    if (auto checked = AppGroup::checked(*state); !checked)
      return fail(name + ": not using " + printable(state->string()) +
                  " as the state folder: " + checked.error());

  // One host per state folder: a later run hands its words to the running one.
  std::string problem;
  std::optional<SingleInstance> instance =
      state ? SingleInstance::claim(*state, problem) : std::nullopt;
  if (state) {
    if (!problem.empty()) std::cerr << name << ": " << problem << "; running on its own\n";
    if (!instance) {
      const auto answer = SingleInstance::send(*state, runCommand().words(args));
      if (!answer) return fail(name + ": the running widget does not answer");
      if (!answer->message.empty()) std::cerr << answer->message << "\n";
      return answer->status;
    }
  }
  if (args.has("--quit")) {
    std::cerr << name << ": no widget is running\n";
    return ok;
  }

  auto output = WidgetOutput::open();
  if (!output)
    return fail(name +
                ": cannot open a display (DISPLAY leads to none; on Wayland the widget "
                "needs the layer-shell protocol or XWayland)");
  LiveHost host(std::move(output), state, WidgetSettings::defaultPath());
  runningHost = &host;
  host.show(*families, *flags);
  if (host.shownCount() == 0) {
    std::cerr << name << ": every size is hidden in " << WidgetSettings::defaultPath().string()
              << "; run --family F shows one again\n";
    runningHost = nullptr;
    return ok;
  }
  if (instance && instance->listener() >= 0)
    g_unix_fd_add(instance->listener(), G_IO_IN, &onHandedRun, &*instance);
  g_unix_signal_add(SIGINT, &onQuitSignal, nullptr);
  g_unix_signal_add(SIGTERM, &onQuitSignal, nullptr);
  host.run();
  runningHost = nullptr;
  return ok;
}

}  // namespace tidemark::cli
