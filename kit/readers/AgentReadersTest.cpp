#include <gtest/gtest.h>

#include <algorithm>

#include "kit/readers/AgentReaders.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;

namespace tidemark {
namespace {

// The daemon asks an account again when its sign-in changes: it must be among what it watches.
TEST(AgentReaders, EveryAgentHasItsReaderWhoseSourcesHoldItsSignIn) {
  for (Agent agent : allAgents) {
    SCOPED_TRACE(rawValue(agent));
    const AgentReader& reader = readerOf(agent);
    EXPECT_EQ(reader.agent, agent);
    ASSERT_NE(reader.read, nullptr);
    ASSERT_NE(reader.sources, nullptr);
    std::vector<ReadSource> sources = reader.sources(folderIn(agent, "/h"), "/h", currentDate());
    EXPECT_TRUE(std::ranges::any_of(
        sources, [&](const ReadSource& s) { return s.holds(signInFileIn(agent, "/h")); }));
  }
}

// Codex's running conversations are in the session folders of the local today and yesterday,
// across the turn of a month; its reading looks back over the newest rollouts, wherever they are.
TEST(AgentReaders, CodexsSourcesFollowTheLocalDayAndTheNewestRollouts) {
  testing::ScopedVariable utc("TZ", "UTC");
  testing::ScopedVariable unmoved("CODEX_HOME", nullptr);
  testing::TempDir home;
  const fs::path codex = home / ".codex", sessions = codex / "sessions";
  testing::writeFile(sessions / "2025/06/30/rollout-b.jsonl", "");
  testing::writeFile(sessions / "2025/05/02/rollout-a.jsonl", "");
  Date now = *ISODate::parse("2025-07-01T00:30:00Z");
  using Reach = ReadSource::Reach;
  EXPECT_EQ(readerOf(Agent::codex).sources(codex, home.path(), now),
            (std::vector<ReadSource>{{codex, Reach::entries},
                                     {codex / "app-server-daemon", Reach::entries},
                                     {sessions / "2025/07/01", Reach::entries},
                                     {sessions / "2025/06/30", Reach::entries},
                                     {sessions / "2025/05/02", Reach::entries}}));
}

}  // namespace
}  // namespace tidemark
