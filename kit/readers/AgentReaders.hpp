// The readers' registration: for each agent, the functions that read its local state into a
// reading and conversations, and the sources they read (what the daemon watches). SnapshotReader
// walks the requested agents through this table, so a new agent's reader is one entry here and
// its own files.
//
// Stateless tables; a ReadPass belongs to the one read that made it (one thread at a time,
// except a reader's started read, which touches only what it was given).
#pragma once

#include <filesystem>
#include <future>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/models/Conversation.hpp"
#include "kit/models/Reading.hpp"
#include "kit/process/ProcessTree.hpp"
#include "kit/readers/FileMemo.hpp"
#include "kit/readers/ReadSource.hpp"
#include "kit/readers/SnapshotReader.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

// One agent's reading and conversations.
struct AgentState {
  Reading reading;
  std::vector<Conversation> conversations;
};

// What one read of the machine shares among its readers: the home folder, the time, the memo
// of repeated reads, what is kept of the files read, and one look at the process table for all
// of them (made when a reader first asks; a full one for a single read, see ProcessTable).
class ReadPass {
 public:
  ReadPass(std::filesystem::path home, Date now, SnapshotReader::Memo* memo, FileMemo& files,
           ProcessTable& processes, SnapshotReader::Folders folders = {})
      : home(std::move(home)),
        now(now),
        memo(memo),
        files(files),
        processes(processes),
        folders(std::move(folders)) {
    processes.begin(now);
  }

  const std::filesystem::path home;
  const Date now;
  SnapshotReader::Memo* const memo;       // absent for a single read
  FileMemo& files;                        // the memo's, or one of this read alone
  ProcessTable& processes;                // the memo's, or one of this read alone
  const SnapshotReader::Folders folders;  // the agents read in another folder than the usual

  // The folder the agent is read in: its entry of `folders`, else folderIn(agent, home).
  std::filesystem::path folderOf(Agent agent) const;

  // The running processes whose executable path contains the agent's processPath.
  std::vector<RunningProcess> processesOf(Agent agent);
};

struct AgentReader {
  Agent agent;
  // The agent's state, read from its folder; `started` is what `start` began (not valid when
  // this reader has no start).
  AgentState (*read)(ReadPass& pass, std::future<AgentState>& started);
  // Begins a long read before the other agents are read, on a thread of its own when one is
  // needed; absent for readers that read in turn.
  std::future<AgentState> (*start)(ReadPass& pass) = nullptr;
  // The files and folders of `home` that `read` reads at `now`, with the agent's folder
  // `folder` (folderIn, or another of its homes), in a fixed order. Not among them: the kit's
  // own documents it reads too (Claude Code's status-line record, the private copies of
  // databases), and folders listed only to name a project.
  std::vector<ReadSource> (*sources)(const std::filesystem::path& folder,
                                     const std::filesystem::path& home, Date now) = nullptr;
};

// The reader of `agent`.
const AgentReader& readerOf(Agent agent);

// The sources of the readers of `agents`, in their order, those of the agents in `folders` in
// the folder given there.
std::vector<ReadSource> sourcesOf(const std::vector<Agent>& agents,
                                  const std::filesystem::path& home, Date now,
                                  const SnapshotReader::Folders& folders = {});

// The identity of Cursor's state database and of its log (device, inode, size and modification
// time of each; -1 for a missing file): what the memo's reading follows.
std::vector<long long> cursorStamp(const std::filesystem::path& database);

}  // namespace tidemark
