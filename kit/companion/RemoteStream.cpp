#include "kit/companion/RemoteStream.hpp"

#include "kit/store/SnapshotJson.hpp"

namespace tidemark::RemoteStream {

Snapshot shared(Snapshot snapshot, bool identities) {
  if (!identities)
    for (auto& [agent, identity] : snapshot.identities) {
      identity.email.reset();
      identity.name.reset();
    }
  snapshot.hosts.clear();
  return snapshot;
}

std::string line(const Snapshot& snapshot) { return SnapshotJson::encode(snapshot).text; }

Received decode(std::string_view text) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text == keepAlive) return Alive{};
  auto snapshot = SnapshotJson::decodeExplained(text);
  if (!snapshot) return Unreadable{snapshot.error()};
  return std::move(*snapshot);
}

}  // namespace tidemark::RemoteStream
