// Google's status feed ("incidents.json" of its cloud status site) as a service status. The
// feed is no Statuspage summary: it is a list of incidents, each naming the products it
// affects ("affected_products": [{"title": …}]), open while it has no "end". Google keeps no
// list of components, so the components are the watched products that an open incident
// affects, each at the worst impact of those incidents; with none, the service is operational.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kit/status/ServiceStatus.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::GoogleCloudStatus {

// The feed's link base: an incident's "uri" is relative to it.
inline constexpr std::string_view site = "https://status.cloud.google.com/";

// `watching` holds beginnings of product names (compared without regard to letter case). Absent
// when the document is not a list of incidents.
std::optional<ServiceStatus> summary(std::string_view document,
                                     const std::vector<std::string_view>& watching, Date now);

// An incident's level: "status_impact" SERVICE_OUTAGE is an outage, SERVICE_DISRUPTION a
// partial outage, SERVICE_INFORMATION degraded performance; without one, "severity" high,
// medium and low in the same order; anything else is unknown.
StatusLevel levelOf(std::optional<std::string_view> impact,
                    std::optional<std::string_view> severity);

}  // namespace tidemark::GoogleCloudStatus
