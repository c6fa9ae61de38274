// One pass of the companion, shared by `tidemark refresh` and the daemon so the two never
// disagree: the agents' local files read, the accounts' answers taken in, and the two merged
// per agent into the document, the fresher source winning.
//
// The merge, per agent of the pass:
//   - the windows of the last good account reading that had windows replace the local windows
//     while that reading is newer than the agent's local files (`lastWritten`); once the files
//     are newer the local windows win; account windows whose reset has passed are dropped;
//   - a failed fetch never removes what the last good reading gave: its windows, plan and
//     credits stay until something fresher comes;
//   - the agent's account status (when it was last asked, what went wrong last) is always in
//     the document once the account has been asked.
// Agents outside the pass keep their records from the stored document as they were.
//
// The fetching itself is the host's (it needs the network); a Pass holds what the readings
// gave between passes. Threading: one caller at a time.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "kit/accounts/AccountUsage.hpp"
#include "kit/models/Snapshot.hpp"
#include "kit/readers/SnapshotReader.hpp"

namespace tidemark {

class Pass {
 public:
  // What the accounts have given one agent so far.
  struct Account {
    std::optional<Reading> lastGood;  // the last good reading
    std::vector<UsageLimit> windows;  // the windows of the last good reading that had some
    std::optional<Date> windowsAt;    // when those windows were fetched
    AccountStatus status;             // the last ask: when, and its problem

    bool operator==(const Account&) const = default;
  };

  Pass(std::vector<Agent> agents, std::filesystem::path home);

  const std::vector<Agent>& agents() const { return agents_; }
  // The agents of the next passes (the daemon's settings changed); what was read is kept.
  void setAgents(std::vector<Agent> agents) { agents_ = std::move(agents); }
  // The agents whose files the pass reads in another folder than their usual one (the pass of
  // one of their other accounts' homes).
  const SnapshotReader::Folders& folders() const { return folders_; }
  void setFolders(SnapshotReader::Folders folders) { folders_ = std::move(folders); }

  // Reads the agents' local files at `now`. Cursor's database is copied only when it changed
  // since the last read of this pass.
  void readLocal(Date now);
  // Takes the answers of the accounts asked at `fetchedAt`.
  void takeAccounts(const std::map<Agent, AccountUsage::Result>& fetched, Date fetchedAt);

  // Takes what `document` (the store's, from another writer or an earlier run) says of each
  // account of the pass that was asked later than this pass knows of: its status and, when that
  // ask went well, its windows (this machine's of no particular account: an agent with several
  // accounts is asked again, and a window another machine gave comes again from it), plan and
  // credits. The document becomes the base of the next
  // merges, so nothing older than it is written back.
  void takeAccountsOf(const Snapshot& document);
  // Takes the account statuses kept elsewhere (the daemon's state) where they are later than
  // what the pass knows.
  void takeStatuses(const std::map<Agent, AccountStatus>& statuses);

  // The document of this pass at `now`: the merge above over the last local read, with the
  // other agents' records taken from `stored` (none without it).
  Snapshot snapshot(Date now, const std::optional<Snapshot>& stored) const;

  // The merge itself, for any local snapshot.
  static Snapshot merged(const std::vector<Agent>& agents, const Snapshot& local,
                         const std::map<Agent, Account>& accounts,
                         const std::optional<Snapshot>& stored, Date now);

  const Snapshot& local() const { return local_; }
  // How many times Cursor's database was copied.
  int cursorCopies() const { return memo_.cursor.copies; }
  // What the last copy of Cursor's database held of its sign-in, while the database is as it was
  // then (SnapshotReader::cursorSignIn): an account ask needs no copy of its own.
  std::optional<Credentials::CursorSignIn> cursorSignIn() const;
  const std::map<Agent, Account>& accounts() const { return accounts_; }

 private:
  std::vector<Agent> agents_;
  std::filesystem::path home_;
  SnapshotReader::Folders folders_;
  Snapshot local_;
  SnapshotReader::Memo memo_;
  std::map<Agent, Account> accounts_;
};

}  // namespace tidemark
