#include "kit/companion/RemoteStream.hpp"

#include <map>
#include <string>

#include "kit/store/SnapshotJson.hpp"

namespace tidemark::RemoteStream {

Snapshot shared(Snapshot snapshot, bool identities) {
  if (!identities) {
    // A window of one of several accounts, and its account's last ask, is named by its e-mail:
    // its label names it instead, else its place among the agent's accounts, so the accounts
    // stay apart and no e-mail leaves the machine.
    std::map<std::pair<Agent, std::string>, std::string> named;
    std::map<Agent, int> counted;
    auto rename = [&](Agent agent, std::optional<std::string>& account,
                      const std::optional<std::string>& label) {
      if (!account || account == label) return;
      auto [it, isNew] = named.try_emplace({agent, *account});
      if (isNew) it->second = label ? *label : "account " + std::to_string(++counted[agent]);
      account = it->second;
    };
    for (UsageLimit& limit : snapshot.limits)
      rename(limit.agent, limit.account, limit.accountLabel);
    for (auto& [agent, statuses] : snapshot.furtherAccounts)
      for (AccountStatus& status : statuses) rename(agent, status.account, status.accountLabel);
    for (auto& [agent, identity] : snapshot.identities) {
      identity.email.reset();
      identity.name.reset();
    }
  }
  snapshot.hosts.clear();
  return snapshot;
}

std::string line(const Snapshot& snapshot) {
  return SnapshotJson::encode(snapshot).text;
}

Received decode(std::string_view text) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text == keepAlive) return Alive{};
  auto snapshot = SnapshotJson::decodeExplained(text);
  if (!snapshot) return Unreadable{snapshot.error()};
  return std::move(*snapshot);
}

}  // namespace tidemark::RemoteStream
