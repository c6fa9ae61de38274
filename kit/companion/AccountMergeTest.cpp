#include <gtest/gtest.h>

#include "kit/companion/AccountMerge.hpp"

namespace tidemark {
namespace {

const Date now = dateFromSeconds(1'800'000'000);
const std::filesystem::path home = "/home/me";

UsageLimit window(std::string title, double percent) {
  return {.agent = Agent::claude, .title = std::move(title), .percentUsed = percent};
}

// One home's document of Claude: its windows, signed in as `identity`, its files written at
// `written` seconds before now.
AccountMerge::Part part(std::vector<UsageLimit> limits, Identity identity, double written,
                        std::string folder, std::optional<std::string> label = std::nullopt) {
  Snapshot d{.limits = std::move(limits), .readAt = now};
  if (!identity.isEmpty()) d.identities[Agent::claude] = identity;
  d.lastWritten[Agent::claude] = now - Seconds(written);
  d.conversations.push_back(
      {.agent = Agent::claude, .id = folder, .lastActivity = now - Seconds(written)});
  return {d, {{Agent::claude, {Agent::claude, folder, label}}}};
}

std::vector<std::string> idsAndPercents(const Snapshot& s) {
  std::vector<std::string> out;
  for (const UsageLimit& l : s.limits)
    out.push_back(l.id() + " " + std::to_string(static_cast<int>(l.percentUsed)) + " " +
                  l.accountName().value_or("-"));
  return out;
}

TEST(AccountMerge, OneHomeIsTheDocumentAsItWas) {
  Snapshot sample = Snapshot::sample(now);
  AccountMerge::Part only{sample, {}};
  EXPECT_EQ(AccountMerge::combined({only}, home, now), sample);
}

TEST(AccountMerge, TwoAccountsInTwoHomesEachCarryTheirAccount) {
  auto personal = part({window("5h", 10), window("Weekly \u00B7 all models", 30)},
                       {.email = "me@example.com", .accountId = "u-1"}, 60, "/home/me/.claude");
  auto work = part({window("5h", 70)}, {.email = "me@work.example", .accountId = "u-2"}, 10,
                   "/home/me/.claude-work", "work");
  Snapshot s = AccountMerge::combined({personal, work}, home, now);
  EXPECT_EQ(
      idsAndPercents(s),
      (std::vector<std::string>{"claude:me@example.com|5h 10 me@example.com",
                                "claude:me@example.com|Weekly \u00B7 all models 30 me@example.com",
                                "claude:me@work.example|5h 70 work"}));
  // Both homes' conversations, most recent first; the first home's identity.
  ASSERT_EQ(s.conversations.size(), 2u);
  EXPECT_EQ(s.conversations[0].id, "/home/me/.claude-work");
  EXPECT_EQ(s.identities.at(Agent::claude).email, "me@example.com");
  EXPECT_EQ(s.lastWritten.at(Agent::claude), now - Seconds(10));

  // Without an e-mail an account is named by its label, else by its folder.
  auto unnamed = part({window("5h", 5)}, {}, 5, "/home/me/.claude-spare");
  auto labelled = part({window("5h", 6)}, {}, 5, "/srv/claude", "lab");
  EXPECT_EQ(idsAndPercents(AccountMerge::combined({unnamed, labelled}, home, now)),
            (std::vector<std::string>{"claude:~/.claude-spare|5h 5 ~/.claude-spare",
                                      "claude:lab|5h 6 lab"}));
  // One label on two accounts: the second is named by its folder, its ids apart.
  auto again = part({window("5h", 7)}, {}, 5, "/home/me/lab2", "lab");
  EXPECT_EQ(idsAndPercents(AccountMerge::combined({labelled, again}, home, now)),
            (std::vector<std::string>{"claude:lab|5h 6 lab", "claude:~/lab2|5h 7 lab"}));
}

TEST(AccountMerge, TwoHomesOfOneAccountShowItsFreshestWindowsOnce) {
  struct Case {
    const char* name;
    Identity first, second;
  } cases[] = {
      {"same e-mail in another case", {.email = "Me@Example.com"}, {.email = "me@example.com"}},
      {"same account id, one e-mail unknown",
       {.email = "me@example.com", .accountId = "u-1"},
       {.accountId = "u-1"}},
  };
  for (const Case& c : cases) {
    auto older = part({window("5h", 10)}, c.first, 600, "/home/me/.claude");
    auto fresher = part({window("5h", 40)}, c.second, 5, "/home/me/.claude-copy", "copy");
    EXPECT_EQ(idsAndPercents(AccountMerge::combined({older, fresher}, home, now)),
              (std::vector<std::string>{"claude|5h 40 -"}))
        << c.name;
    // The fresher home without windows leaves the other's.
    auto empty = part({}, c.second, 5, "/home/me/.claude-copy");
    EXPECT_EQ(idsAndPercents(AccountMerge::combined({older, empty}, home, now)),
              (std::vector<std::string>{"claude|5h 10 -"}))
        << c.name;
  }
  // A good ask of the account counts as fresh as a write of its files.
  auto asked = part({window("5h", 55)}, {.email = "me@example.com"}, 900, "/home/me/.claude-copy");
  asked.document.accounts[Agent::claude] = {.fetchedAt = now};
  auto older = part({window("5h", 10)}, {.email = "me@example.com"}, 600, "/home/me/.claude");
  EXPECT_EQ(idsAndPercents(AccountMerge::combined({older, asked}, home, now)),
            (std::vector<std::string>{"claude|5h 55 -"}));

  // Different e-mails are different accounts even with one account id (a team's workspace).
  auto mine = part({window("5h", 1)}, {.email = "a@team.example", .accountId = "t"}, 5, "/a");
  auto theirs = part({window("5h", 2)}, {.email = "b@team.example", .accountId = "t"}, 5, "/b");
  EXPECT_EQ(AccountMerge::combined({mine, theirs}, home, now).limits.size(), 2u);
}

TEST(AccountMerge, AHomeThatGaveNothingIsNoAccount) {
  auto real = part({window("5h", 10)}, {.email = "me@example.com"}, 60, "/home/me/.claude");
  AccountMerge::Part missing{{.readAt = now}, {{Agent::claude, {Agent::claude, "/gone", "old"}}}};
  missing.document.accounts[Agent::claude] = {.fetchedAt = now, .problem = "not installed"};
  Snapshot s = AccountMerge::combined({missing, real}, home, now);
  EXPECT_EQ(idsAndPercents(s), (std::vector<std::string>{"claude|5h 10 -"}));
  // The status of the home that read the agent, not of the one that is not there.
  EXPECT_FALSE(s.accounts.contains(Agent::claude));
}

// Each further account's last ask is beside it, named as its windows; the first account's is the
// agent's; a home asked through another of its account has none of its own.
TEST(AccountMerge, EachFurtherAccountsLastAskIsNamedAsItsWindows) {
  auto personal = part({window("5h", 10)}, {.email = "me@example.com", .accountId = "u-1"}, 60,
                       "/home/me/.claude");
  personal.document.accounts[Agent::claude] = {.fetchedAt = now};
  auto work =
      part({window("5h", 70)}, {.email = "me@work.example"}, 10, "/home/me/.claude-work", "work");
  work.document.accounts[Agent::claude] = {.fetchedAt = now, .problem = "sign-in expired"};
  auto copy = part({}, {.accountId = "u-1"}, 5, "/home/me/copy");
  // A home that gave nothing and whose ask failed; one whose agent is not there at all.
  AccountMerge::Part idle{{.readAt = now}, {{Agent::claude, {Agent::claude, "/srv/idle", "lab"}}}};
  idle.document.accounts[Agent::claude] = {.fetchedAt = now, .problem = "offline"};
  AccountMerge::Part gone{{.readAt = now}, {{Agent::claude, {Agent::claude, "/gone"}}}};
  gone.document.accounts[Agent::claude] = {.fetchedAt = now, .problem = "not installed"};

  Snapshot s = AccountMerge::combined({personal, work, copy, idle, gone}, home, now);
  EXPECT_EQ(s.accounts.at(Agent::claude), (AccountStatus{.fetchedAt = now}));
  EXPECT_EQ(
      s.furtherAccounts.at(Agent::claude),
      (std::vector<AccountStatus>{{.fetchedAt = now,
                                   .problem = "sign-in expired",
                                   .account = "me@work.example",
                                   .accountLabel = "work"},
                                  {.fetchedAt = now, .problem = "offline", .account = "lab"}}));
  // One account and nothing else that failed: no further accounts, as before.
  EXPECT_TRUE(AccountMerge::combined({personal, copy, gone}, home, now).furtherAccounts.empty());
  // Where no home gave anything, a failed ask is the agent's, before one where it is not there.
  Snapshot idleOnly = AccountMerge::combined({gone, idle}, home, now);
  EXPECT_EQ(idleOnly.accounts.at(Agent::claude).problem, "offline");
  EXPECT_TRUE(idleOnly.furtherAccounts.empty());
}

}  // namespace
}  // namespace tidemark
