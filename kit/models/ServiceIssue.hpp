// An agent's service that has an issue, as the panel line and the tray say it: plain values
// that the status pages' module makes from a status (ServiceStatus::issue), so that the rules
// that show them need nothing of that module.
#pragma once

#include <optional>
#include <string>

namespace tidemark {

struct ServiceIssue {
  bool degraded = false;              // degraded performance (else an outage or worse)
  std::string title;                  // the level's title: "Partial Outage"
  std::optional<std::string> detail;  // the watched components with an issue, else an incident

  bool operator==(const ServiceIssue&) const = default;
};

}  // namespace tidemark
