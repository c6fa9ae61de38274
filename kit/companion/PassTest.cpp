#include <gtest/gtest.h>

#include "kit/companion/Pass.hpp"
#include "kit/companion/RemoteMerge.hpp"
#include "kit/support/ISODate.hpp"

namespace tidemark {
namespace {

using namespace std::chrono_literals;

const Date now = *ISODate::parse("2026-12-21T12:00:00Z");

UsageLimit window(Agent agent, double percent, std::optional<Date> resetsAt = std::nullopt) {
  return {.agent = agent, .title = "5h", .percentUsed = percent, .resetsAt = resetsAt};
}

std::vector<double> percents(const Snapshot& s, Agent agent) {
  std::vector<double> out;
  for (const auto& l : s.limitsFor(agent)) out.push_back(l.percentUsed);
  return out;
}

TEST(Pass, TheFresherSourceWinsPerAgent) {
  Snapshot local{.limits = {window(Agent::claude, 10)},
                 .lastWritten = {{Agent::claude, now - 60s}}};
  Pass::Account account{.lastGood = Reading{},
                        .windows = {window(Agent::claude, 80)},
                        .status = {.fetchedAt = now - 30s}};
  account.windowsAt = now - 30s;
  const std::vector<Agent> claude{Agent::claude};
  // The account read after the files were written: its windows.
  EXPECT_EQ(
      percents(Pass::merged(claude, local, {{Agent::claude, account}}, {}, now), Agent::claude),
      std::vector<double>{80});
  // The files written after it: theirs.
  local.lastWritten[Agent::claude] = now - 10s;
  auto merged = Pass::merged(claude, local, {{Agent::claude, account}}, {}, now);
  EXPECT_EQ(percents(merged, Agent::claude), std::vector<double>{10});
  EXPECT_EQ(merged.accounts.at(Agent::claude).fetchedAt, now - 30s);
  // Account windows whose reset has passed are dropped.
  local.lastWritten[Agent::claude] = now - 60s;
  account.windows = {window(Agent::claude, 80, now - 1s), window(Agent::claude, 20, now + 1s)};
  EXPECT_EQ(
      percents(Pass::merged(claude, local, {{Agent::claude, account}}, {}, now), Agent::claude),
      std::vector<double>{20});
}

TEST(Pass, AFailedFetchKeepsTheLastGoodReadingAndOtherAgentsKeepTheirRecords) {
  Pass pass({Agent::claude}, "/nonexistent");
  Reading good{.limits = {window(Agent::claude, 80)}, .identity = {.plan = "Max 20x"}};
  pass.takeAccounts({{Agent::claude, good}}, now - 60s);
  pass.takeAccounts({{Agent::claude, std::unexpected(AccountUsage::BadResponse{503})}}, now);
  Snapshot stored{.limits = {window(Agent::codex, 33), window(Agent::claude, 1)},
                  .accounts = {{Agent::codex, {.fetchedAt = now - 1h}}}};
  Snapshot s = pass.snapshot(now, stored);
  EXPECT_EQ(percents(s, Agent::claude), std::vector<double>{80});
  EXPECT_EQ(s.identities.at(Agent::claude).plan, "Max 20x");
  EXPECT_EQ(s.accounts.at(Agent::claude),
            (AccountStatus{.fetchedAt = now, .problem = "no answer (503)"}));
  // Codex was not in the pass: its records as the stored document had them.
  EXPECT_EQ(percents(s, Agent::codex), std::vector<double>{33});
  EXPECT_EQ(s.accounts.at(Agent::codex).fetchedAt, now - 1h);
  EXPECT_EQ(s.limits.front().agent, Agent::claude);
}

// A document another writer stored is the base: its later account readings replace what the
// pass knew, older ones and agents outside the pass are left alone.
TEST(Pass, AStoredDocumentsLaterAccountReadingsAreTaken) {
  Pass pass({Agent::claude, Agent::codex}, "/nonexistent");
  pass.takeAccounts({{Agent::claude, Reading{.limits = {window(Agent::claude, 20)}}},
                     {Agent::codex, Reading{.limits = {window(Agent::codex, 50)}}}},
                    now - 10min);
  Snapshot stored{
      .limits = {window(Agent::claude, 60), window(Agent::codex, 5), window(Agent::cursor, 70)},
      .accounts = {{Agent::claude, {.fetchedAt = now - 1min}},
                   {Agent::codex, {.fetchedAt = now - 1h}},
                   {Agent::cursor, {.fetchedAt = now}}},
      .identities = {{Agent::claude, {.plan = "Max 20x"}}}};
  pass.takeAccountsOf(stored);
  Snapshot s = pass.snapshot(now, std::nullopt);
  EXPECT_EQ(percents(s, Agent::claude), std::vector<double>{60});
  EXPECT_EQ(s.identities.at(Agent::claude).plan, "Max 20x");
  EXPECT_EQ(s.accounts.at(Agent::claude).fetchedAt, now - 1min);
  EXPECT_EQ(percents(s, Agent::codex), std::vector<double>{50});  // the pass's is later
  EXPECT_TRUE(percents(s, Agent::cursor).empty());                // not read: left out
  EXPECT_FALSE(s.accounts.contains(Agent::cursor));

  // A later failed ask in the document keeps the windows and takes its problem; a status kept
  // elsewhere counts only when it is later still.
  stored.accounts[Agent::claude] = {.fetchedAt = now, .problem = "not signed in"};
  pass.takeAccountsOf(stored);
  pass.takeStatuses({{Agent::claude, {.fetchedAt = now - 1s, .problem = "offline"}},
                     {Agent::codex, {.fetchedAt = now, .problem = "asked too often"}}});
  s = pass.snapshot(now, std::nullopt);
  EXPECT_EQ(percents(s, Agent::claude), std::vector<double>{60});
  EXPECT_EQ(s.accounts.at(Agent::claude).problem, "not signed in");
  EXPECT_EQ(s.accounts.at(Agent::codex).problem, "asked too often");
}

// After a restart the stored document is the base, but a window another machine gave is that
// machine's to give again: it is not taken as this machine's account's.
TEST(Pass, AfterARestartAnotherMachinesWindowsAreNotTakenAsThisAccounts) {
  Pass before({Agent::claude}, "/nonexistent");
  before.takeAccounts({{Agent::claude, Reading{.limits = {window(Agent::claude, 20)}}}},
                      now - 10min);
  Snapshot remote{.limits = {window(Agent::claude, 80)}, .lastWritten = {{Agent::claude, now}}};
  Snapshot stored = RemoteMerge::merged(before.snapshot(now, std::nullopt),
                                        {{"devbox", {.answeredAt = now}, remote}});
  ASSERT_EQ(percents(stored, Agent::claude), std::vector<double>{80});

  Pass after({Agent::claude}, "/nonexistent");
  after.takeAccountsOf(stored);
  Snapshot s = after.snapshot(now, std::nullopt);
  EXPECT_TRUE(percents(s, Agent::claude).empty());
  // What the document says of the ask itself is this machine's.
  EXPECT_EQ(s.accounts.at(Agent::claude).fetchedAt, now - 10min);
}

}  // namespace
}  // namespace tidemark
