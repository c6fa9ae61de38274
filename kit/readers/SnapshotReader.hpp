// The one entry point that turns the agents' local state on this machine into a fresh
// snapshot: each requested agent's quota reading and conversations, from its files, its
// sign-in and the process table. Merging the account fetch and storing the snapshot are the
// host's steps.
//
// Stateless; never fails: every reader absorbs its own failures. Two calls may run at once.
// Within a call, a copy of Cursor's database (the one long read) is made and read on a thread
// of its own while the other agents are read.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/models/Reading.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/process/ProcessTable.hpp"
#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/FileMemo.hpp"
#include "kit/signin/Credentials.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::SnapshotReader {

// What repeated reads (the daemon's passes) keep of Cursor's state database: it is copied again
// only when the database or its log changed (device, inode, size and modification time of both);
// otherwise the last reading and conversations are used again, judged at the present (a
// conversation grown old drops out) and given the pid of the editor running now. The copy's
// sign-in is kept too, in memory only, for the account's asks while the database is unchanged.
// The copy is removed in the background (SQLiteCopy::closeInBackground).
struct CursorMemo {
  std::vector<long long> stamp;  // the files' identities; empty: none yet
  Reading reading;
  std::vector<Conversation> conversations;
  Credentials::CursorSignIn signIn;
  int copies = 0;  // how many times the database was copied
};

// Everything repeated reads keep between them: Cursor's copy, what was made of each file the
// readers read, which rollout each Codex process was found to hold, and the agents' processes.
struct Memo {
  CursorMemo cursor;
  FileMemo files;
  CodexReader::Matches codex;
  ProcessTable processes;
};

// What the memo's copy held of Cursor's sign-in under `home`, while the database and its log are
// still as they were then; absent when they changed or nothing was copied yet.
std::optional<Credentials::CursorSignIn> cursorSignIn(const CursorMemo& memo,
                                                      const std::filesystem::path& home);

// The snapshot of `agents` (in that order) in the user's real home folder, read at `now`. An
// agent whose folder cannot be read contributes nothing. Conversations of all agents are in
// activity order; `accounts` stays empty.
Snapshot read(const std::vector<Agent>& agents, Date now);
// The same with `home` as the home folder.
Snapshot read(const std::vector<Agent>& agents, Date now, const std::filesystem::path& home);
// Agents read from another folder than their usual one in the home folder: one of their other
// accounts' homes (Claude Code's and Codex's folders can be anywhere).
using Folders = std::map<Agent, std::filesystem::path>;

// The same, keeping in `memo` between calls what need not be read again (the result is that of
// a fresh read), with each agent of `folders` read from the folder given there.
Snapshot read(const std::vector<Agent>& agents, Date now, const std::filesystem::path& home,
              Memo& memo, const Folders& folders = {});

}  // namespace tidemark::SnapshotReader
