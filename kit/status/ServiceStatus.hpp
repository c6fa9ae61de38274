// The health of one vendor's online service as its status page tells it: an overall level, the
// page's components with their own levels and which of them matter to the agent ("watched"),
// and the open incidents. Plain values; the status page summary builds them.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/models/ServiceIssue.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

// The levels in severity order: a later one is worse, so `<` and `std::max` compare severity.
// `maintenance` and `unknown` rank above `operational` but are not issues.
enum class StatusLevel { operational, maintenance, unknown, degraded, partial, outage };

inline constexpr std::array<StatusLevel, 6> allStatusLevels = {
    StatusLevel::operational, StatusLevel::maintenance, StatusLevel::unknown,
    StatusLevel::degraded,    StatusLevel::partial,     StatusLevel::outage};

// The level's form in JSON: "operational", "maintenance", "unknown", "degraded", "partial",
// "outage".
std::string_view rawValue(StatusLevel level);
// The level whose raw value is exactly `text`; absent for any other text.
std::optional<StatusLevel> statusLevelFromRawValue(std::string_view text);
// "Operational", "Under maintenance", "Status unknown", "Degraded performance",
// "Partial outage", "Major outage".
std::string_view title(StatusLevel level);
// Degraded performance, a partial or a major outage.
bool isIssue(StatusLevel level);

// One component (a part of the service, such as an API) of a status page.
struct StatusComponent {
  std::string id;    // the component's identifier on the page
  std::string name;  // display name, trimmed
  StatusLevel level = StatusLevel::unknown;
  bool isWatched = false;  // one of the components that matter to the agent

  bool operator==(const StatusComponent&) const = default;
};

// One open incident.
struct Incident {
  std::string id;    // the incident's identifier on the page
  std::string name;  // its title: one line of at most 140 characters
  StatusLevel impact = StatusLevel::unknown;
  std::optional<Date> startedAt;
  std::optional<std::string> url;  // a link to the incident's page

  bool operator==(const Incident&) const = default;
};

struct ServiceStatus {
  // The worst level of the watched components, or the page's own level when none is watched.
  StatusLevel level = StatusLevel::unknown;
  std::optional<std::string> description;   // the page's own one-line summary
  std::vector<StatusComponent> components;  // all components, in the page's display order
  std::vector<Incident> incidents;          // the open incidents, in the page's order
  std::optional<Date> updatedAt;            // when the page last changed
  Date checkedAt;                           // when this status was read
  bool isFallback = false;                  // no component is watched

  // The watched components, in order.
  std::vector<StatusComponent> watched() const;
  // The names of the watched components that have an issue, joined with ", "; else the first
  // incident's name; else absent.
  std::optional<std::string> detail() const;
  // The issue as the panel line and the tray say it; absent when the level is no issue.
  std::optional<ServiceIssue> issue() const;

  // A status for previews, relative to `now`.
  static ServiceStatus sample(Agent agent, Date now);
  // Every agent's sample.
  static std::map<Agent, ServiceStatus> sampleAll(Date now);

  bool operator==(const ServiceStatus&) const = default;
};

// The issues of the services that have one.
std::map<Agent, ServiceIssue> issues(const std::map<Agent, ServiceStatus>& statuses);

void PrintTo(StatusLevel level, std::ostream* os);
void PrintTo(const StatusComponent& component, std::ostream* os);
void PrintTo(const Incident& incident, std::ostream* os);
void PrintTo(const ServiceStatus& status, std::ostream* os);

}  // namespace tidemark

template <>
struct std::hash<tidemark::StatusLevel> {
  size_t operator()(tidemark::StatusLevel l) const noexcept { return static_cast<size_t>(l); }
};
