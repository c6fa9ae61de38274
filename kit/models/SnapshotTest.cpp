#include <gtest/gtest.h>

#include "kit/models/Snapshot.hpp"

namespace tidemark {
namespace {

Date at(double seconds) {
  return dateFromSeconds(seconds);
}

UsageLimit limit(std::string title, double percent, std::optional<Date> resetsAt = std::nullopt,
                 Agent agent = Agent::claude) {
  return {agent, std::move(title), percent, resetsAt, std::nullopt, std::nullopt};
}

Snapshot empty() {
  return Snapshot{{}, {}, {}, at(0), {}, {}, {}};
}

TEST(SnapshotTake, AppendsLimitsAndKeepsWhatIsThere) {
  Snapshot s = empty();
  s.limits = {limit("C", 1, std::nullopt, Agent::codex)};
  s.take(Reading{{limit("A", 1), limit("B", 2)}, std::nullopt, {}, std::nullopt}, Agent::claude);
  ASSERT_EQ(s.limits.size(), 3u);
  EXPECT_EQ(s.limits[0].title, "C");
  EXPECT_EQ(s.limits[1].title, "A");
  EXPECT_EQ(s.limits[2].title, "B");
  EXPECT_TRUE(s.identities.empty());  // an empty identity creates no entry
  EXPECT_TRUE(s.credits.empty());
  EXPECT_TRUE(s.lastWritten.empty());
}

TEST(SnapshotTake, CreditsAndWrittenReplaceOnlyWhenPresent) {
  Snapshot s = empty();
  s.credits[Agent::codex] = Credits{5, "USD", false};
  s.lastWritten[Agent::codex] = at(100);
  s.take(Reading{{}, std::nullopt, {}, std::nullopt}, Agent::codex);
  EXPECT_EQ(s.credits[Agent::codex], (Credits{5, "USD", false}));
  EXPECT_EQ(s.lastWritten[Agent::codex], at(100));
  s.take(Reading{{}, Credits{std::nullopt, "EUR", false}, {}, at(50)}, Agent::codex);
  EXPECT_EQ(s.credits[Agent::codex], (Credits{std::nullopt, "EUR", false}));
  EXPECT_EQ(s.lastWritten[Agent::codex], at(50));  // older, but it replaces
}

TEST(SnapshotTake, IdentityMergesOverTheStoredOne) {
  Snapshot s = empty();
  s.identities[Agent::claude] = Identity{"Pro", "a@b.c", std::nullopt};
  s.take(Reading{{}, std::nullopt, Identity{"Max 20x", std::nullopt, std::nullopt}, std::nullopt},
         Agent::claude);
  EXPECT_EQ(s.identities[Agent::claude], (Identity{"Max 20x", "a@b.c", std::nullopt}));
}

TEST(Snapshot, Queries) {
  Snapshot s = empty();
  s.limits = {limit("a", 40, at(1000)), limit("b", 91, at(100)), limit("c", 91, at(1000)),
              limit("d", 10, std::nullopt, Agent::codex)};
  EXPECT_EQ(s.worstLimit(at(50))->title, "b");    // the first of equals
  EXPECT_EQ(s.worstLimit(at(500))->title, "c");   // b has rolled over
  EXPECT_EQ(s.worstLimit(at(5000))->title, "d");  // no reset, never rolls over
  s.limits.pop_back();
  EXPECT_FALSE(s.worstLimit(at(5000)));
  EXPECT_EQ(s.limitsFor(Agent::claude).size(), 3u);
  EXPECT_TRUE(s.limitsFor(Agent::cursor).empty());

  EXPECT_FALSE(s.latestActivity(Agent::claude));
  Conversation c{Agent::claude, "1", "n", "p", false, 1};
  s.conversations = {c, c, c};
  s.conversations[0].lastActivity = at(10);
  s.conversations[2].lastActivity = at(30);
  EXPECT_EQ(s.latestActivity(Agent::claude), at(30));
  EXPECT_FALSE(s.latestActivity(Agent::codex));
  EXPECT_FALSE(s.isEmpty());
  EXPECT_TRUE(empty().isEmpty());
}

TEST(Reading, IsEmptyIgnoresWritten) {
  EXPECT_TRUE((Reading{{}, std::nullopt, {}, at(1)}.isEmpty()));
  EXPECT_FALSE((Reading{{}, Credits{}, {}, std::nullopt}.isEmpty()));
  EXPECT_FALSE((
      Reading{{}, std::nullopt, Identity{std::nullopt, "", std::nullopt}, std::nullopt}.isEmpty()));
}

TEST(Reading, PlanName) {
  struct Case {
    std::optional<std::string> raw;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"   ", std::nullopt},
      {"\t", std::nullopt},
      {"max_20x", "Max 20x"},
      {" PRO \t", "Pro"},
      {"team-plus", "Team Plus"},
      {"Free_Workspace", "Free workspace"},
      {"freeworkspace", "Free workspace"},
      {"prolite", "Pro Lite"},
      {"k12", "K-12"},
      {"plus plan", "Plus plan"},
      {"_-_", ""},
      {"default_claude_max_5x", "Default Claude Max 5x"},
      {"__pro--team__", "Pro Team"},
      {"\u00E9lite", "\u00C9lite"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Reading::planName(c.raw), c.expected) << c.raw.value_or("-");
}

TEST(Identity, MergedLetsTheArgumentWin) {
  Identity a{"Pro", "a@x", "A"}, b{std::nullopt, "b@x", std::nullopt};
  EXPECT_EQ(a.merged(b), (Identity{"Pro", "b@x", "A"}));
  EXPECT_EQ(Identity().merged(a), a);
  EXPECT_TRUE(Identity().isEmpty());
}

TEST(Identity, Tip) {
  using Tip = Identity::Tip;
  const std::string dot = " \u00B7 ";
  struct Case {
    Identity identity;
    Agent agent;
    Tip expected;
  } cases[] = {
      {{"Pro Lite", "you@example.com", "Your Name"},
       Agent::codex,
       {"Your Name", "you@example.com" + dot + "Pro Lite plan"}},
      {{std::nullopt, std::nullopt, "Your Name"}, Agent::codex, {"Your Name", ""}},
      {{"Pro", std::nullopt, "N"}, Agent::codex, {"N", "Pro plan"}},
      {{"Max 20x", "a@b", ""}, Agent::claude, {"a@b", "Max 20x plan"}},
      {{std::nullopt, "a@b", std::nullopt}, Agent::claude, {"a@b", std::nullopt}},
      {{"Pro", "", std::nullopt}, Agent::cursor, {"Cursor" + dot + "Pro plan", std::nullopt}},
      {{std::nullopt, "", ""}, Agent::cursor, {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    Tip tip = c.identity.tip(c.agent);
    EXPECT_EQ(tip.title, c.expected.title);
    EXPECT_EQ(tip.detail, c.expected.detail);
  }
}

TEST(Credits, IsEmptyAndCaption) {
  struct Case {
    Credits credits;
    bool empty;
    std::optional<std::string> caption;
  } cases[] = {
      {{12.4, "USD", false}, false, "$12.40 credits"},
      {{0, "USD", false}, true, std::nullopt},
      {{-3, "USD", false}, true, std::nullopt},
      {{std::nullopt, "USD", false}, true, std::nullopt},
      {{std::nullopt, "USD", true}, false, "unlimited credits"},
      {{5, "chf", false}, false, "CHF 5 credits"},
      {{12.5, "", false, 2}, false, "13 credits \u00B7 2 limit resets"},
      {{std::nullopt, "", false, 1}, false, "1 limit reset"},
      {{0, "", false, 0}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.credits.isEmpty(), c.empty);
    EXPECT_EQ(c.credits.caption(), c.caption);
  }
}

TEST(Conversations, SortedByActivity) {
  auto conversation = [](std::string name, std::optional<double> activity, bool busy) {
    Conversation c{Agent::claude, name, name, "p", busy, 1};
    if (activity) c.lastActivity = at(*activity);
    return c;
  };
  auto names = [](const std::vector<Conversation>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
  };
  EXPECT_EQ(
      names(sortedByActivity({conversation("never", std::nullopt, true),
                              conversation("old", 10, false), conversation("new", 20, false)})),
      (std::vector<std::string>{"new", "old", "never"}));
  EXPECT_EQ(names(sortedByActivity(
                {conversation("a idle", 10, false), conversation("z busy", 10, true)})),
            (std::vector<std::string>{"z busy", "a idle"}));
  EXPECT_EQ(
      names(sortedByActivity({conversation("task 10", 5, false), conversation("Task 2", 5, false),
                              conversation("task 1", 5, false)})),
      (std::vector<std::string>{"task 1", "Task 2", "task 10"}));
  // Full ties keep their input order.
  auto first = conversation("same", 5, false), second = conversation("same", 5, false);
  first.id = "first";
  second.id = "second";
  auto sorted = sortedByActivity({first, second});
  EXPECT_EQ(sorted[0].id, "first");
  EXPECT_EQ(sortedByActivity({second, first})[0].id, "second");
}

TEST(Snapshot, SampleIsTheFixedDocument) {
  Date now = at(1'800'000'000);
  Snapshot s = Snapshot::sample(now);
  ASSERT_EQ(s.limits.size(), 10u);
  EXPECT_EQ(s.limits[5].id(), "codex|5h \u00B7 Spark");
  EXPECT_EQ(s.limits[5].fullName, "GPT-5.3-Codex-Spark");
  EXPECT_EQ(s.limits[8].resetsAt, now + Seconds(795600));
  EXPECT_FALSE(s.limits[3].resetsAt);
  ASSERT_EQ(s.conversations.size(), 5u);
  EXPECT_EQ(s.conversations[4].lastActivity, now - Seconds(1200));
  EXPECT_FALSE(s.conversations[2].contextPercent);
  EXPECT_EQ(s.lastWritten.at(Agent::codex), now - Seconds(120));
  EXPECT_EQ(s.credits.size(), 1u);
  EXPECT_EQ(s.identities.at(Agent::codex).name, "Your Name");
  EXPECT_EQ(s.identities.at(Agent::claude).email, s.identities.at(Agent::cursor).email);
  EXPECT_EQ(s, Snapshot::sample(now));
}

}  // namespace
}  // namespace tidemark
