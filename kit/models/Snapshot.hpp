// The whole snapshot document: every quota window of every agent, the running and recently
// active conversations, and per agent its credits, identity, last write and last account fetch.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/models/Conversation.hpp"
#include "kit/models/Credits.hpp"
#include "kit/models/Identity.hpp"
#include "kit/models/Reading.hpp"
#include "kit/models/UsageLimit.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

// How the host's last account-usage fetch for one agent went: for its only or first account in
// `Snapshot::accounts`, for each further one (another home signed in elsewhere) in
// `Snapshot::furtherAccounts`, named there as its windows name it.
struct AccountStatus {
  // The problem of an agent that is not installed here, which the presentation rules tell
  // apart from the others (nothing of such an agent is shown).
  static constexpr std::string_view notInstalled = "not installed";

  std::optional<Date> fetchedAt;
  std::optional<std::string> problem;  // user-facing text; absent when there was none
  // The further account it is of, as its windows' `account` (absent for the first account).
  std::optional<std::string> account;
  // The user's label for that account's home, where it has one and `account` is something else.
  std::optional<std::string> accountLabel;

  // What names the account in a line: the label, else the account; absent for the first.
  std::optional<std::string> accountName() const { return accountLabel ? accountLabel : account; }

  bool operator==(const AccountStatus&) const = default;
};

// How a remote machine the daemon follows last answered.
struct HostState {
  std::optional<Date> answeredAt;      // its last line; absent: it never answered
  std::optional<std::string> problem;  // in words ("unreachable"); absent while it answers

  bool operator==(const HostState&) const = default;
};

struct Snapshot {
  std::vector<UsageLimit> limits;           // agents in the order read, each in its reading's order
  std::vector<Conversation> conversations;  // most recently active first
  std::map<Agent, Date> lastWritten;        // when each agent's local source was last written
  Date readAt;                              // when the snapshot was assembled
  std::map<Agent, AccountStatus> accounts;  // the agent's only or first account
  std::map<Agent, Credits> credits;
  std::map<Agent, Identity> identities;
  std::map<std::string, HostState> hosts;     // the remote machines followed, by name
  std::map<Agent, std::string> readProblems;  // what kept an agent's files from being read
  // The agent's further accounts' last asks, each with its `account`; only an agent asked in
  // several accounts has any.
  std::map<Agent, std::vector<AccountStatus>> furtherAccounts;

  // A fixed, plausible document with every date relative to `now`, for previews and
  // placeholders.
  static Snapshot sample(Date now);

  // Merges one agent's reading: its limits are appended, its credits and written date replace
  // the agent's entries when present, its identity merges over the stored one when not empty,
  // and its problem is the agent's.
  void take(const Reading& reading, Agent agent);
  // No limits and no conversations (the per-agent maps do not count).
  bool isEmpty() const { return limits.empty() && conversations.empty(); }
  std::vector<UsageLimit> limitsFor(Agent agent) const;
  // The latest lastActivity among the agent's conversations.
  std::optional<Date> latestActivity(Agent agent) const;
  // The fullest window that has not rolled over by `now`; the first of equals.
  std::optional<UsageLimit> worstLimit(Date now) const;

  bool operator==(const Snapshot&) const = default;
};

// Print the records' fields, for test failures.
void PrintTo(const AccountStatus& status, std::ostream* os);
void PrintTo(const HostState& state, std::ostream* os);
void PrintTo(const Snapshot& snapshot, std::ostream* os);

}  // namespace tidemark
