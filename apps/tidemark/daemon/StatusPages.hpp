// The status pages of the agents' vendors fetched at once, each with the entity tag kept from
// the last time (StatusCache): for `tidemark status` and the daemon's status passes.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/tidemark/daemon/StatusCache.hpp"
#include "kit/fetch/Session.hpp"
#include "kit/status/ServiceStatus.hpp"

namespace tidemark::cli {

// What one agent's page came to in this run.
struct StatusOutcome {
  std::optional<ServiceStatus> status;  // fresh, or the kept one when the page is unchanged
  bool unchanged = false;
  std::optional<std::string> problem;  // the problem's description, when there is no status
  std::optional<std::string> error;    // the transport's own words for an offline problem
};

// Fetches every agent's page at once, each with its kept entity tag, and keeps what is new;
// `answered`, when given, hears of each agent as its page answers, the quickest first.
std::map<Agent, StatusOutcome> fetchStatuses(
    const std::vector<Agent>& agents, Http::Session& session, const StatusCache& cache,
    const std::function<void(Agent, const StatusOutcome&)>& answered = {});

}  // namespace tidemark::cli
