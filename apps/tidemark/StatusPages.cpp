#include "apps/tidemark/StatusPages.hpp"

#include <iostream>

#include "kit/fetch/StatusFetch.hpp"

namespace tidemark::cli {

std::map<Agent, StatusOutcome> fetchStatuses(const std::vector<Agent>& agents, Http::Session& session,
                                              const StatusCache& cache) {
  Date now = currentDate();
  std::map<Agent, std::optional<StatusCache::Kept>> kept;
  std::map<Agent, std::future<StatusReader::Answer>> pending;
  for (Agent agent : agents) {
    kept[agent] = cache.read(agent);
    auto etag = kept[agent] ? kept[agent]->etag : std::nullopt;
    pending.emplace(agent, StatusReader::fetch(agent, etag, session, now));
  }
  std::map<Agent, StatusOutcome> out;
  for (Agent agent : agents) {
    StatusReader::Answer answer = pending.at(agent).get();
    StatusOutcome& o = out[agent];
    if (auto* read = std::get_if<StatusReader::Read>(&answer)) {
      o.status = read->status;
      if (auto error = cache.write(agent, {read->etag, read->status}))
        std::cerr << "tidemark status: cannot keep the status of " << title(agent) << " in "
                  << cache.folder().string() << ": " << error.message() << "\n";
    } else if (std::holds_alternative<StatusReader::Unchanged>(answer)) {
      if (kept[agent]) {
        // The page was checked now and still says what it said.
        o.status = kept[agent]->status;
        o.status->checkedAt = now;
        o.unchanged = true;
      } else {
        o.problem = "unchanged, but no status is kept";
      }
    } else {
      const auto& problem = std::get<StatusReader::Failed>(answer).problem;
      o.problem = StatusReader::description(problem);
      if (auto* offline = std::get_if<StatusReader::Offline>(&problem)) o.error = offline->error;
    }
  }
  return out;
}

}  // namespace tidemark::cli
