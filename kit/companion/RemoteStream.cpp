#include "kit/companion/RemoteStream.hpp"

#include <map>
#include <string>

#include "kit/store/SnapshotJson.hpp"

namespace tidemark::RemoteStream {

Snapshot shared(Snapshot snapshot, bool identities) {
  if (!identities) {
    // A window of one of several accounts is named by its e-mail: its label names it instead,
    // else its place among the agent's accounts, so the windows stay apart and no e-mail leaves
    // the machine.
    std::map<std::pair<Agent, std::string>, std::string> named;
    std::map<Agent, int> counted;
    for (UsageLimit& limit : snapshot.limits) {
      if (!limit.account || limit.account == limit.accountLabel) continue;
      auto [it, isNew] = named.try_emplace({limit.agent, *limit.account});
      if (isNew)
        it->second = limit.accountLabel ? *limit.accountLabel
                                        : "account " + std::to_string(++counted[limit.agent]);
      limit.account = it->second;
    }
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
