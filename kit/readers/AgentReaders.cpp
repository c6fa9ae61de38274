#include "kit/readers/AgentReaders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "kit/readers/ClaudeConversations.hpp"
#include "kit/readers/ClaudeReader.hpp"
#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/CodexReader.hpp"
#include "kit/readers/CopilotConversations.hpp"
#include "kit/readers/CopilotReader.hpp"
#include "kit/readers/CursorReader.hpp"
#include "kit/readers/GeminiConversations.hpp"
#include "kit/readers/GeminiReader.hpp"
#include "kit/signin/Credentials.hpp"
#include "kit/store/AppGroup.hpp"
#include "kit/store/SQLiteCopy.hpp"

namespace fs = std::filesystem;

namespace tidemark {

namespace {

using SnapshotReader::CursorMemo;

// The start times of processes as the pass's process table keeps them.
auto startTimes(ReadPass& pass) {
  return [&pass](int64_t pid) { return pass.processes.startTime(pid); };
}

// What Claude Code's reading was made of: the stamps of its files, absent for a missing one.
struct ClaudeReadingMemo {
  std::vector<std::optional<FileStamp>> stamps;
  Reading reading;
};

// Claude Code's reading, read again only when one of its files changed (the account file grows
// to megabytes).
Reading claudeReading(const fs::path& folder, const fs::path& home, FileMemo& files) {
  std::vector<std::optional<FileStamp>> stamps;
  for (const fs::path& file : ClaudeReader::readingFiles(folder, home))
    stamps.push_back(FileStamp::of(file));
  if (auto* kept = files.find<ClaudeReadingMemo>(folder); kept && kept->value.stamps == stamps)
    return kept->value.reading;
  // The stamps are taken before the read: a write during it makes the next pass read again.
  return files
      .keep(folder, {}, ClaudeReadingMemo{std::move(stamps), ClaudeReader::read(folder, home)})
      .reading;
}

// On Linux Claude Code's windows reach us through its status line, recorded in the state folder.
AgentState claude(ReadPass& pass, std::future<AgentState>&) {
  const fs::path folder = pass.folderOf(Agent::claude);
  std::optional<ClaudeStatusLine::Record> record;
  if (auto container = AppGroup::container()) record = ClaudeStatusLine::Record::read(*container);
  if (record) record->keepWindowsOf(folder, folderIn(Agent::claude, pass.home));
  AgentState state{claudeReading(folder, pass.home, pass.files),
                   ClaudeReader::conversations(
                       folder, ProcessTree::isRunning,
                       [](int64_t pid) { return ProcessTree::owningApplicationPID(pid); },
                       record ? &*record : nullptr, &pass.files, startTimes(pass))};
  if (record) ClaudeReader::takeStatusLine(state.reading, *record);
  return state;
}

using Reach = ReadSource::Reach;

// Its folder (the sign-in), the projects' conversations, the live sessions, the usage cache,
// and the account file beside the folder.
std::vector<ReadSource> claudeSources(const fs::path& folder, const fs::path& home, Date) {
  std::vector<ReadSource> sources = {{folder, Reach::entries},
                                     {folder / "projects", Reach::subfolders},
                                     {folder / "sessions", Reach::entries},
                                     {folder / "cache", Reach::entries}};
  fs::path account = ClaudeReader::accountFile(folder, home);
  if (account.parent_path() != folder) sources.push_back({account, Reach::file});
  return sources;
}

// Codex's sign-in expiry and its day folders are judged against the clock at this moment, not
// against the snapshot's `now`.
AgentState codex(ReadPass& pass, std::future<AgentState>&) {
  const fs::path folder = pass.folderOf(Agent::codex);
  Reading reading = CodexReader::read(folder, currentDate(), &pass.files);
  return {std::move(reading),
          CodexReader::conversations(folder, pass.processesOf(Agent::codex), currentDate(),
                                     CodexReader::defaultOwningApplication, &pass.files,
                                     pass.memo ? &pass.memo->codex : nullptr, startTimes(pass))};
}

// Its folder (the sign-in, the threads' names and database), the helpers' pid files, the
// session folders of today and yesterday, where running conversations and new rollouts are, and
// those of the newest rollouts, which the reading looks back over wherever they are.
std::vector<ReadSource> codexSources(const fs::path& folder, const fs::path&, Date now) {
  std::vector<ReadSource> sources = {{folder, Reach::entries},
                                     {folder / "app-server-daemon", Reach::entries}};
  for (int day : {0, 1})
    sources.push_back({folder / "sessions" / CodexReader::dayFolder(now, day), Reach::entries});
  for (const fs::path& rollout :
       CodexReader::newestRollouts(folder / "sessions", CodexReader::lookbackRollouts))
    if (ReadSource day{rollout.parent_path(), Reach::entries};
        std::find(sources.begin(), sources.end(), day) == sources.end())
      sources.push_back(std::move(day));
  return sources;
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
AgentState cursorCopy(const fs::path& home, Date now, CursorMemo* memo) {
  const fs::path file = Credentials::cursorDatabase(home);
  std::vector<long long> stamp;
  if (memo) {
    stamp = cursorStamp(file);
    if (stamp == memo->stamp) return {memo->reading, memo->conversations};
  }
  std::string noRoom;
  std::optional<SQLiteCopy> database = SQLiteCopy::of(file, noRoom);
  // A copy that could be made nowhere leaves the sign-in and conversations out: the document
  // says so as the agent's problem.
  if (!database)
    return {.reading = {.problem = noRoom.empty() ? std::nullopt : std::optional(noRoom)}};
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
std::future<AgentState> cursorStart(ReadPass& pass) {
  CursorMemo* memo = pass.memo ? &pass.memo->cursor : nullptr;
  bool copies = !memo || cursorStamp(Credentials::cursorDatabase(pass.home)) != memo->stamp;
  auto read = [home = pass.home, now = pass.now, memo] { return cursorCopy(home, now, memo); };
  if (copies) {
    try {
      return std::async(std::launch::async, read);
    } catch (const std::system_error&) {
      // No thread to be had: read in turn.
    }
  }
  return std::async(std::launch::deferred, read);
}

AgentState cursor(ReadPass& pass, std::future<AgentState>& started) {
  AgentState state =
      started.valid() ? started.get()
                      : cursorCopy(pass.home, pass.now, pass.memo ? &pass.memo->cursor : nullptr);
  std::vector<RunningProcess> editors = pass.processesOf(Agent::cursor);
  std::optional<int64_t> editor;
  if (!editors.empty()) editor = editors.front().pid;
  state.conversations = shownWithEditor(std::move(state.conversations), pass.now, editor);
  return state;
}

// The state database and its log. The folders the reader lists to name the conversations'
// projects (~/.cursor/projects and the projects' own) are no sources: a conversation, and its
// transcript there, comes with a write of the database, which is read again then.
std::vector<ReadSource> cursorSources(const fs::path&, const fs::path& home, Date) {
  return {{Credentials::cursorDatabase(home).parent_path(), Reach::entries}};
}

// Gemini CLI runs in node: its own processes are told from the others' by their arguments.
AgentState gemini(ReadPass& pass, std::future<AgentState>&) {
  const fs::path folder = pass.folderOf(Agent::gemini);
  return {GeminiReader::read(folder),
          GeminiReader::conversations(
              folder, GeminiReader::agentProcesses(pass.processesOf(Agent::gemini)),
              [](int64_t pid) { return ProcessTree::owningApplicationPID(pid); }, &pass.files)};
}

// Its folder (the project registry, the sign-in, the settings), the projects' folders under
// "tmp", and each project's chats: a new project's folder shows in "tmp" first, and the next
// pass takes its chats in.
std::vector<ReadSource> geminiSources(const fs::path& folder, const fs::path&, Date) {
  std::vector<ReadSource> sources = {{folder, Reach::entries}, {folder / "tmp", Reach::subfolders}};
  // A folder that goes while it is listed ends the list, never the pass.
  std::error_code error, entryError;
  for (fs::directory_iterator it(folder / "tmp", error), end; !error && it != end;
       it.increment(error))
    if (it->is_directory(entryError) && !it->is_symlink(entryError))
      sources.push_back({it->path() / "chats", Reach::entries});
  return sources;
}

// Copilot CLI's allowance is the user answer it cached; its sessions name their own processes.
AgentState copilot(ReadPass& pass, std::future<AgentState>&) {
  return {CopilotReader::read(pass.home),
          CopilotReader::conversations(pass.folderOf(Agent::copilot), CopilotReader::isAgentProcess,
                                       {}, &pass.files)};
}

// Its folder (the sign-in and settings), every session's folder, and the folder of the cached
// user answer.
std::vector<ReadSource> copilotSources(const fs::path& folder, const fs::path& home, Date) {
  return {{folder, Reach::entries},
          {folder / "session-state", Reach::subfolders},
          {CopilotReader::userCacheFile(home).parent_path(), Reach::entries}};
}

const std::vector<AgentReader>& readers() {
  static const std::vector<AgentReader> all = {
      {.agent = Agent::claude, .read = claude, .sources = claudeSources},
      {.agent = Agent::codex, .read = codex, .sources = codexSources},
      {.agent = Agent::cursor, .read = cursor, .start = cursorStart, .sources = cursorSources},
      {.agent = Agent::gemini, .read = gemini, .sources = geminiSources},
      {.agent = Agent::copilot, .read = copilot, .sources = copilotSources},
  };
  return all;
}

}  // namespace

fs::path ReadPass::folderOf(Agent agent) const {
  auto moved = folders.find(agent);
  return moved == folders.end() ? folderIn(agent, home) : moved->second;
}

std::vector<RunningProcess> ReadPass::processesOf(Agent agent) {
  const std::string_view text = info(agent).processPath;
  if (text.empty()) return {};
  std::vector<std::string_view> paths;
  for (const AgentInfo& entry : catalogue())
    if (!entry.processPath.empty()) paths.push_back(entry.processPath);
  std::vector<RunningProcess> found;
  for (const RunningProcess& p : processes.processesWhosePathContainsAny(paths))
    if (p.path.find(text) != std::string::npos) found.push_back(p);
  return found;
}

const AgentReader& readerOf(Agent agent) {
  for (const AgentReader& reader : readers())
    if (reader.agent == agent) return reader;
  // An agent without its reader is a fault of the table.
  std::abort();
}

std::vector<ReadSource> sourcesOf(const std::vector<Agent>& agents, const fs::path& home, Date now,
                                  const SnapshotReader::Folders& folders) {
  std::vector<ReadSource> all;
  for (Agent agent : agents) {
    auto moved = folders.find(agent);
    std::vector<ReadSource> own = readerOf(agent).sources(
        moved == folders.end() ? folderIn(agent, home) : moved->second, home, now);
    all.insert(all.end(), own.begin(), own.end());
  }
  return all;
}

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

}  // namespace tidemark
