#include "apps/tidemark/daemon/StatusPages.hpp"

#include <iostream>

#include "kit/fetch/StatusFetch.hpp"

namespace tidemark::cli {

namespace {

// The agent whose answer came first of those still pending, once it has come.
Agent firstAnswered(std::map<Agent, std::future<Http::Result>>& pending) {
  for (;;)
    for (auto& [agent, future] : pending)
      if (future.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) return agent;
}

}  // namespace

std::map<Agent, StatusOutcome> fetchStatuses(
    const std::vector<Agent>& agents, Http::Session& session, const StatusCache& cache,
    const std::function<void(Agent, const StatusOutcome&)>& answered) {
  Date now = currentDate();
  std::map<Agent, std::optional<StatusCache::Kept>> kept;
  // The transfers' own futures (the reader's are deferred and could not say which has come).
  std::map<Agent, std::future<Http::Result>> pending;
  for (Agent agent : agents) {
    kept[agent] = cache.read(agent);
    auto etag = kept[agent] ? kept[agent]->etag : std::nullopt;
    pending.emplace(agent, session.send(StatusReader::request(agent, etag)));
  }
  std::map<Agent, StatusOutcome> out;
  while (!pending.empty()) {
    Agent agent = firstAnswered(pending);
    StatusReader::Answer answer = StatusReader::answer(agent, pending.at(agent).get(), now);
    pending.erase(agent);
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
      // The transport's words say more than "offline"; a time-out says it all in our own.
      if (auto* offline = std::get_if<StatusReader::Offline>(&problem);
          offline && !offline->timedOut)
        o.error = offline->error;
    }
    if (answered) answered(agent, o);
  }
  return out;
}

}  // namespace tidemark::cli
