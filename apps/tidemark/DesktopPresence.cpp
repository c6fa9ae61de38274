#include "apps/tidemark/DesktopPresence.hpp"

#include "kit/desktop/Notifications.hpp"
#include "kit/desktop/SessionBus.hpp"
#include "kit/desktop/Tray.hpp"
#include "widget/SystemAppearance.hpp"
#include "widget/TrayPresentation.hpp"

namespace tidemark::cli {

DesktopPresence::DesktopPresence(Log log, std::function<void()> refresh,
                                 std::filesystem::path programs,
                                 std::optional<std::filesystem::path> chart)
    : log_(std::move(log)),
      refresh_(std::move(refresh)),
      programs_(std::move(programs)),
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
    log_(bus.error() + "; no notifications and no tray icon");
    return false;
  }
  bus_ = std::move(*bus);
  return true;
}

AlertState DesktopPresence::update(const AlertState& notified,
                                   const std::optional<Snapshot>& snapshot,
                                   const std::map<Agent, ServiceState>& services,
                                   const Settings& settings, Date now) {
  auto decision = Alerts::decide(notified, snapshot ? snapshot->limits : std::vector<UsageLimit>{},
                                 services, settings.notifyAt, now);
  if (settings.notify && !decision.alerts.empty() && connected()) {
    if (!notifications_) notifications_ = std::make_unique<Notifications>(*bus_, log_);
    for (const auto& alert : decision.alerts) notifications_->notify(alert);
  }
  if (!settings.tray) {
    tray_.reset();
  } else if (connected()) {
    if (!tray_) tray_ = std::make_unique<Tray>(*bus_, log_, refresh_);
    widget::TrayInput input{.snapshot = snapshot,
                            .now = now,
                            .scheme = widget::SystemAppearance::isDark() ? ui::ColorScheme::dark
                                                                         : ui::ColorScheme::light,
                            .programs = programs_,
                            .chart = chart_};
    for (const auto& [agent, service] : services)
      if (service.status) input.statuses[agent] = *service.status;
    tray_->show(widget::trayContent(input));
  }
  return std::move(decision.state);
}

}  // namespace tidemark::cli
