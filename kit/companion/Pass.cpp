#include "kit/companion/Pass.hpp"

#include <algorithm>

#include "kit/readers/SnapshotReader.hpp"

namespace tidemark {

namespace {

bool later(const std::optional<Date>& a, const std::optional<Date>& b) {
  return a && (!b || *a > *b);
}

bool contains(const std::vector<Agent>& agents, Agent agent) {
  return std::find(agents.begin(), agents.end(), agent) != agents.end();
}

// The agent's records of `from`, as they were, into `to`.
void keepRecords(Snapshot& to, const Snapshot& from, Agent agent) {
  for (const auto& limit : from.limits)
    if (limit.agent == agent) to.limits.push_back(limit);
  for (const auto& c : from.conversations)
    if (c.agent == agent) to.conversations.push_back(c);
  if (auto it = from.lastWritten.find(agent); it != from.lastWritten.end())
    to.lastWritten[agent] = it->second;
  if (auto it = from.accounts.find(agent); it != from.accounts.end())
    to.accounts[agent] = it->second;
  if (auto it = from.furtherAccounts.find(agent); it != from.furtherAccounts.end())
    to.furtherAccounts[agent] = it->second;
  if (auto it = from.credits.find(agent); it != from.credits.end()) to.credits[agent] = it->second;
  if (auto it = from.identities.find(agent); it != from.identities.end())
    to.identities[agent] = it->second;
  if (auto it = from.readProblems.find(agent); it != from.readProblems.end())
    to.readProblems[agent] = it->second;
}

// The account's windows win while they are newer than the agent's files.
bool accountIsFresher(const Pass::Account& account, const Snapshot& local, Agent agent) {
  if (!account.windowsAt || account.windows.empty()) return false;
  auto written = local.lastWritten.find(agent);
  return written == local.lastWritten.end() || *account.windowsAt > written->second;
}

void mergeAgent(Snapshot& out, const Snapshot& local, const Pass::Account* account, Agent agent,
                Date now) {
  Snapshot own;
  keepRecords(own, local, agent);
  if (account && accountIsFresher(*account, local, agent)) {
    own.limits.clear();
    for (const auto& limit : account->windows)
      if (!limit.hasRolledOver(now)) own.limits.push_back(limit);
  }
  if (account && account->lastGood) {
    Reading extras = *account->lastGood;
    extras.limits.clear();
    extras.written.reset();
    own.take(extras, agent);
  }
  if (account && account->status.fetchedAt) own.accounts[agent] = account->status;
  keepRecords(out, own, agent);
}

}  // namespace

Pass::Pass(std::vector<Agent> agents, std::filesystem::path home)
    : agents_(std::move(agents)), home_(std::move(home)) {}

void Pass::readLocal(Date now) {
  local_ = SnapshotReader::read(agents_, now, home_, memo_, folders_);
}

std::optional<Credentials::CursorSignIn> Pass::cursorSignIn() const {
  return SnapshotReader::cursorSignIn(memo_.cursor, home_);
}

void Pass::takeAccounts(const std::map<Agent, AccountUsage::Result>& fetched, Date fetchedAt) {
  for (const auto& [agent, result] : fetched) {
    Account& account = accounts_[agent];
    account.status.fetchedAt = fetchedAt;
    if (!result) {
      account.status.problem = AccountUsage::description(result.error());
      continue;
    }
    account.status.problem.reset();
    account.lastGood = *result;
    // A good reading without windows (an answer that gave only the plan) says nothing about
    // the windows: the last ones stay.
    if (!result->limits.empty()) {
      account.windows = result->limits;
      account.windowsAt = fetchedAt;
    }
  }
}

void Pass::takeAccountsOf(const Snapshot& document) {
  for (Agent agent : agents_) {
    auto stored = document.accounts.find(agent);
    if (stored == document.accounts.end()) continue;
    Account& account = accounts_[agent];
    if (!later(stored->second.fetchedAt, account.status.fetchedAt)) continue;
    account.status = stored->second;
    if (stored->second.problem) continue;
    Reading good;
    good.limits = document.limitsFor(agent);
    // Only this machine's windows of no particular account: an agent with several accounts is
    // asked again, and another machine's reading comes again from that machine.
    std::erase_if(good.limits, [](const UsageLimit& l) { return l.account || l.host; });
    if (auto it = document.identities.find(agent); it != document.identities.end())
      good.identity = it->second;
    if (auto it = document.credits.find(agent); it != document.credits.end())
      good.credits = it->second;
    account.lastGood = good;
    if (!good.limits.empty()) {
      account.windows = good.limits;
      account.windowsAt = stored->second.fetchedAt;
    }
  }
}

void Pass::takeStatuses(const std::map<Agent, AccountStatus>& statuses) {
  for (const auto& [agent, status] : statuses)
    if (contains(agents_, agent) && later(status.fetchedAt, accounts_[agent].status.fetchedAt))
      accounts_[agent].status = status;
}

Snapshot Pass::snapshot(Date now, const std::optional<Snapshot>& stored) const {
  return merged(agents_, local_, accounts_, stored, now);
}

Snapshot Pass::merged(const std::vector<Agent>& agents, const Snapshot& local,
                      const std::map<Agent, Account>& accounts,
                      const std::optional<Snapshot>& stored, Date now) {
  Snapshot out;
  out.readAt = now;
  for (Agent agent : allAgents) {
    if (contains(agents, agent)) {
      auto account = accounts.find(agent);
      mergeAgent(out, local, account == accounts.end() ? nullptr : &account->second, agent, now);
    } else if (stored) {
      keepRecords(out, *stored, agent);
    }
  }
  // Most recently active first, whichever document each came from.
  std::stable_sort(out.conversations.begin(), out.conversations.end(),
                   [](const Conversation& a, const Conversation& b) {
                     return a.lastActivity.value_or(Date{}) > b.lastActivity.value_or(Date{});
                   });
  return out;
}

}  // namespace tidemark
