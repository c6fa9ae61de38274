#include "kit/readers/SnapshotReader.hpp"

#include <unistd.h>

#include <map>

#include "kit/readers/AgentReaders.hpp"
#include "kit/support/HomeDirectory.hpp"

namespace fs = std::filesystem;

namespace tidemark::SnapshotReader {

namespace {

// The long reads start first, for every readable agent that has one; then each agent is read in
// the order asked.
Snapshot readWith(const std::vector<Agent>& agents, Date now, const fs::path& home, Memo* memo,
                  const Folders& folders) {
  Snapshot snapshot{.readAt = now};
  FileMemo once;
  ProcessTable table;
  ReadPass pass(home, now, memo, memo ? memo->files : once, memo ? memo->processes : table,
                folders);
  auto readable = [&pass](Agent agent) { return access(pass.folderOf(agent).c_str(), R_OK) == 0; };
  std::map<Agent, std::future<AgentState>> started;
  for (Agent agent : agents)
    if (const AgentReader& reader = readerOf(agent); reader.start && readable(agent))
      started.emplace(agent, reader.start(pass));
  for (Agent agent : agents) {
    if (!readable(agent)) continue;
    AgentState state = readerOf(agent).read(pass, started[agent]);
    snapshot.take(state.reading, agent);
    snapshot.conversations.insert(snapshot.conversations.end(),
                                  std::make_move_iterator(state.conversations.begin()),
                                  std::make_move_iterator(state.conversations.end()));
  }
  snapshot.conversations = sortedByActivity(std::move(snapshot.conversations));
  pass.files.endPass();
  return snapshot;
}

}  // namespace

Snapshot read(const std::vector<Agent>& agents, Date now, const fs::path& home) {
  return readWith(agents, now, home, nullptr, {});
}

Snapshot read(const std::vector<Agent>& agents, Date now, const fs::path& home, Memo& memo,
              const Folders& folders) {
  return readWith(agents, now, home, &memo, folders);
}

std::optional<Credentials::CursorSignIn> cursorSignIn(const CursorMemo& memo,
                                                      const fs::path& home) {
  if (memo.stamp.empty() || cursorStamp(Credentials::cursorDatabase(home)) != memo.stamp)
    return std::nullopt;
  return memo.signIn;
}

Snapshot read(const std::vector<Agent>& agents, Date now) {
  return read(agents, now, HomeDirectory::url());
}

}  // namespace tidemark::SnapshotReader
