// What the tray shows for a snapshot and the services' statuses at one instant, through the
// widget's presentation rules (rolled-over windows replaced, time left): the icon and label of
// the fullest live window, the panel line's tooltip (every live window with its pace and
// forecast, each agent's service issue and account problem, the time of the reading), and the
// menu with each agent's windows and pages
// and the companion's actions.
#pragma once

#include <filesystem>
#include <map>
#include <optional>

#include "kit/models/Pace.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/models/TrayContent.hpp"
#include "kit/status/ServiceStatus.hpp"
#include "ui/Color.hpp"

namespace tidemark::widget {

struct TrayInput {
  std::optional<Snapshot> snapshot;         // absent before the first reading
  std::map<Agent, ServiceStatus> statuses;  // the latest status of each agent's service
  std::map<std::string, std::vector<PercentReading>> history;  // the last hour's, by window id
  Date now;
  ui::ColorScheme scheme = ui::ColorScheme::light;
  std::filesystem::path tidemark;               // the tidemark people run, for Chart
  std::optional<std::filesystem::path> widget;  // tidemark-widget; absent: no "Show the widget"
  std::filesystem::path folder;                 // the state folder Chart draws; empty: the default
  std::optional<std::filesystem::path> chart;   // where Chart draws the week; absent: no Chart
};

TrayContent trayContent(const TrayInput& input);

}  // namespace tidemark::widget
