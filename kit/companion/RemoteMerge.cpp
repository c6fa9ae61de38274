#include "kit/companion/RemoteMerge.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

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

// The remote's windows of `agent` in place of this machine's, each with the host that gave it.
void takeWindows(Snapshot& out, const Snapshot& remote, Agent agent, const std::string& host) {
  std::erase_if(out.limits, [agent](const UsageLimit& l) { return l.agent == agent; });
  for (UsageLimit limit : remote.limits)
    if (limit.agent == agent) {
      limit.host = host;
      out.limits.push_back(std::move(limit));
    }
}

// The account an agent's windows in `s` are of, where the document says: its id, else its e-mail.
std::optional<std::string> accountOf(const Snapshot& s, Agent agent) {
  auto it = s.identities.find(agent);
  if (it == s.identities.end()) return std::nullopt;
  return it->second.accountId ? it->second.accountId : it->second.email;
}

// Whether the remote's windows of `agent` are of another account than this machine's: both
// documents name the account, and differently. An account either leaves unnamed is taken as
// this machine's.
bool isAnotherAccount(const Snapshot& local, const Snapshot& remote, Agent agent) {
  auto here = accountOf(local, agent), there = accountOf(remote, agent);
  return here && there && *here != *there;
}

// The windows of an account only a remote is signed in to, named by that host unless they name
// their account themselves.
struct OtherAccount {
  std::optional<Date> fresh;
  std::vector<UsageLimit> limits;
};

// Plan and credits of an agent this machine knows nothing of.
template <typename T>
void takeIfMissing(std::map<Agent, T>& to, const std::map<Agent, T>& from, Agent agent) {
  if (auto it = from.find(agent); it != from.end() && !to.contains(agent)) to[agent] = it->second;
}

}  // namespace

Snapshot merged(Snapshot local, const std::vector<Remote>& remotes) {
  std::map<Agent, std::optional<Date>> best;
  std::map<std::pair<Agent, std::string>, OtherAccount> others;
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
      if (isAnotherAccount(local, r, agent)) {
        OtherAccount& other = others[{agent, *accountOf(r, agent)}];
        if (!other.limits.empty() && !(fresh && (!other.fresh || *fresh > *other.fresh))) continue;
        other = {fresh, r.limitsFor(agent)};
        for (UsageLimit& limit : other.limits) {
          if (!limit.account) limit.account = limit.accountLabel = remote.host;
          limit.host = remote.host;
        }
        continue;
      }
      auto known = best.find(agent);
      if (known != best.end() && !(fresh && (!known->second || *fresh > *known->second))) continue;
      takeWindows(local, r, agent, remote.host);
      best[agent] = fresh;
      takeIfMissing(local.identities, r.identities, agent);
      takeIfMissing(local.credits, r.credits, agent);
    }
  }
  for (const auto& [account, other] : others)
    local.limits.insert(local.limits.end(), other.limits.begin(), other.limits.end());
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
