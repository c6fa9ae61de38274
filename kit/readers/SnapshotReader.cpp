#include "kit/readers/SnapshotReader.hpp"

#include "kit/accounts/Credentials.hpp"
#include "kit/accounts/SQLiteCopy.hpp"
#include "kit/process/ProcessTree.hpp"
#include "kit/readers/ClaudeConversations.hpp"
#include "kit/readers/ClaudeReader.hpp"
#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/CodexReader.hpp"
#include "kit/readers/CursorReader.hpp"
#include "kit/store/HomeDirectory.hpp"

namespace fs = std::filesystem;

namespace tidemark::SnapshotReader {

namespace {

// One agent's reading and conversations.
struct AgentState {
  Reading reading;
  std::vector<Conversation> conversations;
};

AgentState claude(const fs::path& folder, const fs::path& home) {
  return {ClaudeReader::read(folder, home), ClaudeReader::conversations(folder)};
}

// Codex's sign-in expiry and its day folders are judged against the clock at this moment, not
// against the snapshot's `now`.
AgentState codex(const fs::path& folder) {
  Reading reading = CodexReader::read(folder, currentDate());
  std::vector<RunningProcess> processes = ProcessTree::processesWhosePathContains("codex");
  return {std::move(reading), CodexReader::conversations(folder, processes, currentDate())};
}

// One copy of the state database serves both the identity and the conversations.
AgentState cursor(const fs::path& home, Date now) {
  std::optional<SQLiteCopy> database = SQLiteCopy::of(Credentials::cursorDatabase(home));
  if (!database) return {};
  std::optional<int64_t> editor;
  std::vector<RunningProcess> editors = ProcessTree::processesWhosePathContains(cursorEditorPath);
  if (!editors.empty()) editor = editors.front().pid;
  return {CursorReader::read(*database), CursorReader::conversations(*database, home, now, editor)};
}

AgentState stateOf(Agent agent, const fs::path& home, Date now) {
  fs::path folder = folderIn(agent, home);
  switch (agent) {
    case Agent::claude:
      return claude(folder, home);
    case Agent::codex:
      return codex(folder);
    case Agent::cursor:
      return cursor(home, now);
  }
  return {};
}

}  // namespace

Snapshot read(const std::vector<Agent>& agents, Date now, const fs::path& home) {
  Snapshot snapshot{.readAt = now};
  for (Agent agent : agents) {
    if (!isReadable(agent, home)) continue;
    AgentState state = stateOf(agent, home, now);
    snapshot.take(state.reading, agent);
    snapshot.conversations.insert(snapshot.conversations.end(),
                                  std::make_move_iterator(state.conversations.begin()),
                                  std::make_move_iterator(state.conversations.end()));
  }
  snapshot.conversations = sortedByActivity(std::move(snapshot.conversations));
  return snapshot;
}

Snapshot read(const std::vector<Agent>& agents, Date now) {
  return read(agents, now, HomeDirectory::url());
}

}  // namespace tidemark::SnapshotReader
