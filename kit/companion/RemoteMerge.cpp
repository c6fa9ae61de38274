#include "kit/companion/RemoteMerge.hpp"

#include <algorithm>

namespace tidemark::RemoteMerge {

namespace {

// How fresh a document's knowledge of an agent's windows is.
std::optional<Date> freshness(const Snapshot& s, Agent agent) {
  std::optional<Date> out;
  if (auto it = s.lastWritten.find(agent); it != s.lastWritten.end()) out = it->second;
  if (auto it = s.accounts.find(agent); it != s.accounts.end() && it->second.fetchedAt &&
                                        !it->second.problem &&
                                        (!out || *it->second.fetchedAt > *out))
    out = it->second.fetchedAt;
  return out;
}

void takeWindows(Snapshot& out, const Snapshot& remote, Agent agent) {
  std::erase_if(out.limits, [agent](const UsageLimit& l) { return l.agent == agent; });
  for (const auto& limit : remote.limits)
    if (limit.agent == agent) out.limits.push_back(limit);
}

// Plan and credits of an agent this machine knows nothing of.
template <typename T>
void takeIfMissing(std::map<Agent, T>& to, const std::map<Agent, T>& from, Agent agent) {
  if (auto it = from.find(agent); it != from.end() && !to.contains(agent)) to[agent] = it->second;
}

}  // namespace

Snapshot merged(Snapshot local, const std::vector<Remote>& remotes) {
  std::map<Agent, std::optional<Date>> best;
  for (Agent agent : allAgents)
    if (!local.limitsFor(agent).empty()) best[agent] = freshness(local, agent);
  for (const auto& remote : remotes) {
    local.hosts[remote.host] = remote.state;
    if (!remote.reading) continue;
    const Snapshot& r = *remote.reading;
    if (!remote.state.problem)
      for (Conversation c : r.conversations) {
        c.host = remote.host;
        local.conversations.push_back(std::move(c));
      }
    for (Agent agent : allAgents) {
      if (r.limitsFor(agent).empty()) continue;
      auto fresh = freshness(r, agent);
      auto known = best.find(agent);
      if (known != best.end() && !(fresh && (!known->second || *fresh > *known->second))) continue;
      takeWindows(local, r, agent);
      best[agent] = fresh;
      takeIfMissing(local.identities, r.identities, agent);
      takeIfMissing(local.credits, r.credits, agent);
    }
  }
  // Agents in the catalogue's order, as the readers give them.
  std::stable_sort(local.limits.begin(), local.limits.end(),
                   [](const UsageLimit& a, const UsageLimit& b) { return a.agent < b.agent; });
  std::stable_sort(local.conversations.begin(), local.conversations.end(),
                   [](const Conversation& a, const Conversation& b) {
                     return a.lastActivity.value_or(Date{}) > b.lastActivity.value_or(Date{});
                   });
  return local;
}

}  // namespace tidemark::RemoteMerge
