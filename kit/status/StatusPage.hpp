// The summary of a vendor's status page ("api/v2/summary.json" of a Statuspage site) as a
// service status: the components with their levels and watched marks in the page's display
// order, the open incidents, and an overall level taken from the watched components, or from
// the page's own indicator when none of them is on the page.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kit/status/ServiceStatus.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::StatusPage {

// `watching` holds beginnings of component names (compared without regard to letter case).
// Absent when the document is not a summary (not JSON, a known key of the wrong type) or says
// nothing (no component and no "status").
std::optional<ServiceStatus> summary(std::string_view document,
                                     const std::vector<std::string_view>& watching, Date now);

// The level words of a component's "status", and of a page's "indicator" or an incident's
// "impact"; compared after lower-casing, any other word is `unknown`.
StatusLevel levelOfComponent(std::optional<std::string_view> word);
StatusLevel levelOfPage(std::optional<std::string_view> word);

}  // namespace tidemark::StatusPage
