#include <gtest/gtest.h>

#include "kit/companion/SyncedFolder.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;

TEST(SyncedFolder, EachMachinePublishesItsOwnFileAndGathersTheOthers) {
  testing::TempDir sync;
  Snapshot laptop;
  laptop.readAt = dateFromSeconds(1'800'000'000);
  laptop.limits = {{Agent::codex, "5h", 12, std::nullopt, std::nullopt, std::nullopt}};
  laptop.conversations = {
      {.agent = Agent::codex, .id = "c1", .name = "n", .project = "app", .pid = 3}};
  laptop.identities[Agent::codex] = {.plan = "Pro", .email = "me@example.com", .name = "Me"};
  laptop.hosts["devbox"] = {.problem = "unreachable"};
  ASSERT_FALSE(SyncedFolder::publish(sync / "shared", laptop, "aaaa", "laptop"));
  ASSERT_FALSE(SyncedFolder::publish(sync / "shared", Snapshot{}, "bbbb", "desk"));
  std::string text = testing::readFile(sync / "shared/aaaa.json");
  EXPECT_EQ(text.find("me@example.com"), std::string::npos) << text;
  EXPECT_EQ(text.find("devbox"), std::string::npos) << text;

  Date now = currentDate();
  auto gathered = SyncedFolder::gather(sync / "shared", "bbbb", now);
  ASSERT_EQ(gathered.size(), 1u);  // its own file is not another machine
  EXPECT_EQ(gathered[0].host, "laptop");
  EXPECT_EQ(gathered[0].state.problem, std::nullopt);
  ASSERT_TRUE(gathered[0].state.answeredAt);
  EXPECT_LT(std::abs((now - *gathered[0].state.answeredAt).count()), 60);
  ASSERT_TRUE(gathered[0].reading);
  EXPECT_EQ(gathered[0].reading->identities.at(Agent::codex), (Identity{.plan = "Pro"}));
  EXPECT_EQ(gathered[0].reading->conversations.size(), 1u);

  // An old file is said with its age; a damaged one, a link or a file of another form, in words.
  testing::writeFile(sync / "shared/cccc.json", "{\"machine\":\"x\"");
  testing::writeFile(sync / "elsewhere.json", text);
  fs::create_symlink(sync / "elsewhere.json", sync / "shared/dddd.json");
  auto later =
      SyncedFolder::gather(sync / "shared", "bbbb", now + SyncedFolder::staleAfter + Seconds(60));
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(later[0].state.problem, "not published lately");
  EXPECT_TRUE(later[0].reading);
  EXPECT_EQ(later[1].host, "cccc");
  EXPECT_EQ(later[1].state.problem, "its published reading cannot be read");
  EXPECT_EQ(later[2].state.problem, "its published reading cannot be read");
  EXPECT_TRUE(SyncedFolder::gather(sync / "missing", "bbbb", now).empty());
}

}  // namespace
}  // namespace tidemark
