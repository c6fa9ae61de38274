#include <gtest/gtest.h>

#include "kit/companion/RemoteStream.hpp"

namespace tidemark::RemoteStream {
namespace {

// What another machine is sent carries no e-mail, also not as the account of a window, and the
// windows of its several accounts stay apart.
TEST(RemoteStream, TheSharedReadingNamesNoAccountByItsEmail) {
  Snapshot s;
  s.limits = {
      {.agent = Agent::claude, .title = "5h", .account = "me@work.example", .accountLabel = "work"},
      {.agent = Agent::claude, .title = "5h", .account = "me@home.example"},
      {.agent = Agent::claude, .title = "7d", .account = "me@home.example"},
      {.agent = Agent::codex, .title = "5h", .account = "~/.codex-b"},
      {.agent = Agent::codex, .title = "7d"}};
  s.identities[Agent::claude] = {.email = "me@work.example", .name = "Me", .accountId = "a-1"};
  // Further accounts' asks are named as their windows; one without windows by its place.
  s.furtherAccounts[Agent::claude] = {{.problem = "offline", .account = "me@home.example"},
                                      {.problem = "offline", .account = "me@third.example"}};

  Snapshot sent = shared(s, false);
  ASSERT_EQ(sent.limits.size(), 5u);
  EXPECT_EQ(sent.limits[0].account, "work");
  EXPECT_EQ(sent.limits[1].account, "account 1");
  EXPECT_EQ(sent.limits[2].account, "account 1");
  EXPECT_EQ(sent.limits[3].account, "account 1");
  EXPECT_EQ(sent.limits[4].account, std::nullopt);
  EXPECT_EQ(sent.furtherAccounts[Agent::claude][0].account, "account 1");
  EXPECT_EQ(sent.furtherAccounts[Agent::claude][1].account, "account 2");
  EXPECT_EQ(sent.identities[Agent::claude], (Identity{.accountId = "a-1"}));
  EXPECT_EQ(line(sent).find('@'), std::string::npos) << line(sent);

  EXPECT_EQ(shared(s, true).limits, s.limits);  // allowed: sent as read
  EXPECT_EQ(shared(s, true).furtherAccounts, s.furtherAccounts);
}

}  // namespace
}  // namespace tidemark::RemoteStream
