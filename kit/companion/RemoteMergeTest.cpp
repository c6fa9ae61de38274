#include <gtest/gtest.h>

#include <tuple>

#include "kit/companion/RemoteMerge.hpp"

namespace tidemark {
namespace {

Date at(double seconds) {
  return dateFromSeconds(1'800'000'000 + seconds);
}

UsageLimit window(Agent agent, double percent) {
  return {agent, "5h", percent, std::nullopt, std::nullopt, std::nullopt};
}

Conversation conversation(const std::string& id, double active) {
  return {.agent = Agent::claude,
          .id = id,
          .name = id,
          .project = "app",
          .pid = 7,
          .lastActivity = at(active)};
}

TEST(RemoteMerge, UnitesConversationsWithTheirHostAndSaysEachHostsState) {
  Snapshot local;
  local.conversations = {conversation("here", 10)};
  Snapshot devbox;
  devbox.conversations = {conversation("there", 20)};
  Snapshot down;
  down.conversations = {conversation("gone", 30)};
  auto merged =
      RemoteMerge::merged(local, {{"devbox", {.answeredAt = at(40)}, devbox},
                                  {"gpu-1", {.answeredAt = at(0), .problem = "unreachable"}, down},
                                  {"never", {.problem = "unknown"}, std::nullopt}});
  ASSERT_EQ(merged.conversations.size(), 2u);
  EXPECT_EQ(merged.conversations[0].id, "there");
  EXPECT_EQ(merged.conversations[0].host, "devbox");
  EXPECT_EQ(merged.conversations[1].host, std::nullopt);
  EXPECT_EQ(merged.hosts.at("devbox"), (HostState{.answeredAt = at(40)}));
  EXPECT_EQ(merged.hosts.at("gpu-1").problem, "unreachable");
  EXPECT_EQ(merged.hosts.at("never"), (HostState{.problem = "unknown"}));
  // Without remotes the document is the local one.
  EXPECT_EQ(RemoteMerge::merged(local, {}), local);
}

TEST(RemoteMerge, TheFreshestReadingOfAnAgentsWindowsWinsWhereverItWasRead) {
  struct Case {
    const char* name;
    std::optional<double> localWritten, remoteWritten, remoteAsked;
    bool localHasWindows;
    double expected;
  } cases[] = {
      {"remote files newer", 10, 20, std::nullopt, true, 70},
      {"local files newer", 30, 20, std::nullopt, true, 10},
      {"remote account asked later", 30, 5, 40, true, 70},
      {"equal: this machine's", 20, 20, std::nullopt, true, 10},
      {"undated remote never wins", 20, std::nullopt, std::nullopt, true, 10},
      {"only the remote reads it", std::nullopt, 5, std::nullopt, false, 70},
  };
  for (const auto& c : cases) {
    Snapshot local, remote;
    if (c.localHasWindows)
      local.limits = {window(Agent::codex, 10), window(Agent::claude, 1)};
    else
      local.limits = {window(Agent::claude, 1)};
    if (c.localWritten) local.lastWritten[Agent::codex] = at(*c.localWritten);
    remote.limits = {window(Agent::codex, 70)};
    if (c.remoteWritten) remote.lastWritten[Agent::codex] = at(*c.remoteWritten);
    if (c.remoteAsked) remote.accounts[Agent::codex] = {.fetchedAt = at(*c.remoteAsked)};
    remote.identities[Agent::codex] = {.plan = "Pro"};
    auto merged = RemoteMerge::merged(local, {{"devbox", {.answeredAt = at(50)}, remote}});
    auto codex = merged.limitsFor(Agent::codex);
    ASSERT_EQ(codex.size(), 1u) << c.name;
    EXPECT_EQ(codex[0].percentUsed, c.expected) << c.name;
    // A window another machine gave says which.
    EXPECT_EQ(codex[0].host, c.expected == 70 ? std::optional<std::string>("devbox") : std::nullopt)
        << c.name;
    EXPECT_EQ(merged.limits.front().agent, Agent::claude) << c.name;
    EXPECT_EQ(merged.limitsFor(Agent::claude).size(), 1u) << c.name;
    // This machine's plan stays; one it lacks comes from where the windows came from.
    EXPECT_EQ(merged.identities.contains(Agent::codex), c.expected == 70) << c.name;
  }
}

// A machine signed in to another account of an agent brings that account's windows beside this
// machine's, however fresh: the account is told by its id (e-mails are not sent), else its
// e-mail; one the remote leaves unnamed is taken as this machine's.
TEST(RemoteMerge, AnotherAccountsWindowsComeInBesideThisMachinesNamedByTheirHost) {
  struct Case {
    const char* name;
    std::optional<std::string> localId, remoteId;
    size_t windows;  // of Codex after the merge
  } cases[] = {
      {"another account", "acct-here", "acct-there", 2},
      {"the same account", "acct-here", "acct-here", 1},
      {"the remote names none", "acct-here", std::nullopt, 1},
      {"this machine names none", std::nullopt, "acct-there", 1},
  };
  for (const auto& c : cases) {
    Snapshot local, devbox, gpu;
    local.limits = {window(Agent::codex, 10)};
    local.lastWritten[Agent::codex] = at(10);
    local.identities[Agent::codex] = {.accountId = c.localId};
    for (auto [remote, percent, written] : {std::tuple{&devbox, 70.0, 30.0}, {&gpu, 80.0, 40.0}}) {
      remote->limits = {window(Agent::codex, percent)};
      remote->lastWritten[Agent::codex] = at(written);
      remote->identities[Agent::codex] = {.accountId = c.remoteId};
    }
    auto merged = RemoteMerge::merged(local, {{"devbox", {.answeredAt = at(50)}, devbox},
                                              {"gpu-1", {.answeredAt = at(50)}, gpu}});
    auto codex = merged.limitsFor(Agent::codex);
    ASSERT_EQ(codex.size(), c.windows) << c.name;
    if (c.windows == 2) {
      EXPECT_EQ(codex[0].percentUsed, 10) << c.name;  // this machine's, as it was
      EXPECT_EQ(codex[0].account, std::nullopt) << c.name;
      EXPECT_EQ(codex[1].percentUsed, 80) << c.name;  // the fresher of the two remotes
      EXPECT_EQ(codex[1].account, "gpu-1") << c.name;
      EXPECT_EQ(codex[1].accountLabel, "gpu-1") << c.name;
    } else {
      EXPECT_EQ(codex[0].percentUsed, 80) << c.name;  // one account: the freshest reading
    }
  }
}

}  // namespace
}  // namespace tidemark
