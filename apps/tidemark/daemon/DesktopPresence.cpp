#include "apps/tidemark/daemon/DesktopPresence.hpp"

#include <glib.h>

#include "apps/tidemark/UserService.hpp"
#include "apps/tidemark/front/PanelInput.hpp"
#include "kit/desktop/Notifications.hpp"
#include "kit/desktop/SessionBus.hpp"
#include "kit/desktop/Tray.hpp"
#ifdef TIDEMARK_HAS_WIDGET
#include "widget/SystemAppearance.hpp"
#include "widget/TrayIcon.hpp"
#include "widget/TrayPresentation.hpp"
#endif

namespace tidemark::cli {

namespace {

namespace fs = std::filesystem;

fs::path ownFolder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

// The widget's program: in bin when this one is installed in libexec/tidemark, in its own
// folder of the build tree, else wherever PATH has it.
std::optional<fs::path> widgetProgram(const fs::path& folder) {
  std::error_code error;
  for (const fs::path& candidate :
       {folder / "tidemark-widget", folder.parent_path() / "tidemark-widget" / "tidemark-widget",
        (folder / "../../bin/tidemark-widget").lexically_normal()})
    if (!folder.empty() && fs::is_regular_file(candidate, error)) return candidate;
  gchar* found = g_find_program_in_path("tidemark-widget");
  if (!found) return std::nullopt;
  fs::path path = found;
  g_free(found);
  return path;
}

// The notifications' pictures: the tray's icon at each alert's window's percent (an empty
// track for a service), at the 48 pixels notification services show; none in a build without
// the widget.
std::vector<Pixmap> picturesOf(const std::vector<Alert>& alerts,
                               const std::optional<Snapshot>& snapshot) {
  std::vector<Pixmap> pictures(alerts.size());
#ifdef TIDEMARK_HAS_WIDGET
  const auto scheme =
      widget::SystemAppearance::isDark() ? ui::ColorScheme::dark : ui::ColorScheme::light;
  for (size_t i = 0; i < alerts.size(); ++i) {
    std::optional<double> percent;
    if (snapshot)
      for (const UsageLimit& limit : snapshot->limits)
        if (!alerts[i].windowId.empty() && limit.id() == alerts[i].windowId)
          percent = limit.percentUsed;
    pictures[i] = widget::TrayIcon::pixmap(percent, scheme, 48);
  }
#else
  (void)snapshot;
#endif
  return pictures;
}

}  // namespace

DesktopPresence::DesktopPresence(Log log, std::function<void()> refresh,
                                 std::filesystem::path folder,
                                 std::optional<std::filesystem::path> chart)
    : log_(std::move(log)),
      refresh_(std::move(refresh)),
      folder_(std::move(folder)),
      // The front, never tidemark-full's own folder: installed, that is libexec/tidemark.
      tidemark_(UserService::thisProgram()),
      widget_(widgetProgram(ownFolder())),
      chart_(std::move(chart)) {}

// The tray and the notifications go before the bus they live on.
DesktopPresence::~DesktopPresence() {
  tray_.reset();
  notifications_.reset();
  bus_.reset();
}

bool DesktopPresence::connected() {
  if (bus_ || triedBus_) return bus_ != nullptr;
  triedBus_ = true;
  auto bus = SessionBus::connect();
  if (!bus) {
    busProblem_ = bus.error();
    log_(bus.error() + "; no notifications and no tray icon");
    return false;
  }
  bus_ = std::move(*bus);
  return true;
}

void DesktopPresence::look(const Settings& settings) {
  if (!settings.notify && !settings.tray) {
    found_.reset();
    return;
  }
  DaemonState::Desktop desktop;
  if (!connected()) {
    desktop.busProblem = busProblem_;
  } else if (settings.notify) {
    const auto now = std::chrono::steady_clock::now();
    if (found_ && !found_->busProblem && now - lastAsk_ < std::chrono::minutes(2)) return;
    lastAsk_ = now;
    desktop.notifications = Notifications::serverInformation(*bus_);
  }
  found_ = desktop;
}

AlertState DesktopPresence::update(const AlertState& notified,
                                   const std::optional<Snapshot>& snapshot,
                                   const std::map<Agent, ServiceState>& services,
                                   const Settings& settings, Date now) {
  look(settings);
  auto decision = Alerts::decide(notified, snapshot ? snapshot->limits : std::vector<UsageLimit>{},
                                 services, settings.notifyAt, now);
  auto waits = Alerts::waits(decision.state,
                             snapshot ? snapshot->conversations : std::vector<Conversation>{});
  decision.alerts.insert(decision.alerts.end(), waits.alerts.begin(), waits.alerts.end());
  decision.state = std::move(waits.state);
  if (settings.notify && !decision.alerts.empty() && connected()) {
    if (!notifications_) notifications_ = std::make_unique<Notifications>(*bus_, log_);
    const auto pictures = picturesOf(decision.alerts, snapshot);
    for (size_t i = 0; i < decision.alerts.size(); ++i)
      notifications_->notify(decision.alerts[i], pictures[i]);
  }
  if (!settings.tray) {
    tray_.reset();
    return std::move(decision.state);
  }
#ifdef TIDEMARK_HAS_WIDGET
  if (connected()) {
    if (!tray_) tray_ = std::make_unique<Tray>(*bus_, log_, refresh_);
    widget::TrayInput input{.snapshot = snapshot,
                            .now = now,
                            .scheme = widget::SystemAppearance::isDark() ? ui::ColorScheme::dark
                                                                         : ui::ColorScheme::light,
                            .tidemark = tidemark_,
                            .widget = widget_,
                            .folder = folder_,
                            .chart = chart_};
    for (const auto& [agent, service] : services)
      if (service.status) input.statuses[agent] = *service.status;
    // The last hour of each window's history, for the pace in the tooltip.
    PanelLine::Input recent{.now = now};
    readPanelInput(folder_, recent);
    input.history = std::move(recent.history);
    tray_->show(widget::trayContent(input));
  }
#else
  // A build without the widget has nothing to draw the tray's icon with.
  if (!saidNoTray_) log_("built without the widget: no tray icon");
  saidNoTray_ = true;
#endif
  return std::move(decision.state);
}

}  // namespace tidemark::cli
