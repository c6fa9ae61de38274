#include "kit/readers/SnapshotReader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <system_error>

#include "kit/signin/Credentials.hpp"
#include "kit/store/SQLiteCopy.hpp"
#include "kit/process/ProcessTree.hpp"
#include "kit/readers/ClaudeConversations.hpp"
#include "kit/readers/ClaudeReader.hpp"
#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/CodexReader.hpp"
#include "kit/readers/CursorReader.hpp"
#include "kit/store/AppGroup.hpp"
#include "kit/support/HomeDirectory.hpp"

namespace fs = std::filesystem;

namespace tidemark::SnapshotReader {

namespace {

// One agent's reading and conversations.
struct AgentState {
  Reading reading;
  std::vector<Conversation> conversations;
};

// On Linux Claude Code's windows reach us through its status line, recorded in the state folder.
AgentState claude(const fs::path& folder, const fs::path& home) {
  AgentState state{ClaudeReader::read(folder, home), ClaudeReader::conversations(folder)};
  if (auto container = AppGroup::container())
    if (auto record = ClaudeStatusLine::Record::read(*container))
      ClaudeReader::takeStatusLine(state.reading, state.conversations, *record);
  return state;
}

// Codex's sign-in expiry and its day folders are judged against the clock at this moment, not
// against the snapshot's `now`.
AgentState codex(const fs::path& folder, const std::vector<RunningProcess>& processes) {
  Reading reading = CodexReader::read(folder, currentDate());
  return {std::move(reading), CodexReader::conversations(folder, processes, currentDate())};
}

// The database's and its log's identity: what a memo's reading follows.
std::vector<long long> cursorStamp(const fs::path& database) {
  std::vector<long long> stamp;
  for (const fs::path& file : {database, fs::path(database.string() + "-wal")}) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
      stamp.insert(stamp.end(), {-1, -1, -1, -1, -1});
      continue;
    }
    stamp.insert(stamp.end(),
                 {static_cast<long long>(info.st_dev), static_cast<long long>(info.st_ino),
                  static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                  static_cast<long long>(info.st_mtim.tv_nsec)});
  }
  return stamp;
}

// The conversations Cursor's database gave, those shown at the present, with the pid of the
// editor running now: one that is not generating drops out as its last update grows old.
// (Nothing can come back without a change of the database, which makes a new copy; the editor's
// start or end alone changes nothing but the pid.)
std::vector<Conversation> shownWithEditor(std::vector<Conversation> conversations, Date now,
                                          std::optional<int64_t> editor) {
  std::erase_if(conversations, [now](const Conversation& c) {
    return !CursorReader::isShown(c.isBusy, c.lastActivity, now);
  });
  for (Conversation& c : conversations) {
    c.pid = editor.value_or(0);
    c.appPID = editor;
  }
  return conversations;
}

// One copy of the state database serves the identity, the conversations (without the editor's
// pid, given by shownWithEditor) and, kept in the memo, the sign-in.
AgentState cursor(const fs::path& home, Date now, CursorMemo* memo) {
  const fs::path file = Credentials::cursorDatabase(home);
  std::vector<long long> stamp;
  if (memo) {
    stamp = cursorStamp(file);
    if (stamp == memo->stamp) return {memo->reading, memo->conversations};
  }
  std::optional<SQLiteCopy> database = SQLiteCopy::of(file);
  if (!database) return {};
  AgentState state{CursorReader::read(*database),
                   CursorReader::conversations(*database, home, now, std::nullopt)};
  if (memo) {
    // Taken before the copy: a write during it makes the next pass copy again.
    memo->stamp = std::move(stamp);
    memo->reading = state.reading;
    memo->conversations = state.conversations;
    memo->signIn = Credentials::cursorSignIn(*database);
    ++memo->copies;
    // The pass goes on while the copy's memory is given back.
    database->closeInBackground();
  }
  return state;
}

// Cursor's state when it needs a copy of the database, the one long read of a pass, is made on a
// thread of its own while the other agents are read; otherwise when it is asked for.
std::future<AgentState> cursorLater(const fs::path& home, Date now, CursorMemo* memo) {
  bool copies = !memo || cursorStamp(Credentials::cursorDatabase(home)) != memo->stamp;
  auto read = [&home, now, memo] { return cursor(home, now, memo); };
  if (copies) {
    try {
      return std::async(std::launch::async, read);
    } catch (const std::system_error&) {
      // No thread to be had: read in turn.
    }
  }
  return std::async(std::launch::deferred, read);
}

// Codex's processes and Cursor's editor, from one look at the process table per read (every
// process on the machine is looked at).
class AgentProcesses {
 public:
  std::vector<RunningProcess> whosePathContains(std::string_view text) {
    if (!all_) all_ = ProcessTree::processesWhosePathContainsAny({"codex", cursorEditorPath});
    std::vector<RunningProcess> found;
    for (const RunningProcess& p : *all_)
      if (p.path.find(text) != std::string::npos) found.push_back(p);
    return found;
  }

 private:
  std::optional<std::vector<RunningProcess>> all_;
};

// `cursorState` is Cursor's state once it is read (taken from it the first time).
AgentState stateOf(Agent agent, const fs::path& home, Date now, CursorMemo* memo,
                   AgentProcesses& processes, std::future<AgentState>& cursorState) {
  fs::path folder = folderIn(agent, home);
  switch (agent) {
    case Agent::claude:
      return claude(folder, home);
    case Agent::codex:
      return codex(folder, processes.whosePathContains("codex"));
    case Agent::cursor: {
      AgentState state = cursorState.valid() ? cursorState.get() : cursor(home, now, memo);
      std::vector<RunningProcess> editors = processes.whosePathContains(cursorEditorPath);
      std::optional<int64_t> editor;
      if (!editors.empty()) editor = editors.front().pid;
      state.conversations = shownWithEditor(std::move(state.conversations), now, editor);
      return state;
    }
  }
  return {};
}

Snapshot readWith(const std::vector<Agent>& agents, Date now, const fs::path& home,
                  CursorMemo* memo) {
  Snapshot snapshot{.readAt = now};
  AgentProcesses processes;
  std::future<AgentState> cursorState;
  if (std::find(agents.begin(), agents.end(), Agent::cursor) != agents.end() &&
      isReadable(Agent::cursor, home))
    cursorState = cursorLater(home, now, memo);
  for (Agent agent : agents) {
    if (!isReadable(agent, home)) continue;
    AgentState state = stateOf(agent, home, now, memo, processes, cursorState);
    snapshot.take(state.reading, agent);
    snapshot.conversations.insert(snapshot.conversations.end(),
                                  std::make_move_iterator(state.conversations.begin()),
                                  std::make_move_iterator(state.conversations.end()));
  }
  snapshot.conversations = sortedByActivity(std::move(snapshot.conversations));
  return snapshot;
}

}  // namespace

Snapshot read(const std::vector<Agent>& agents, Date now, const fs::path& home) {
  return readWith(agents, now, home, nullptr);
}

Snapshot read(const std::vector<Agent>& agents, Date now, const fs::path& home, CursorMemo& memo) {
  return readWith(agents, now, home, &memo);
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
