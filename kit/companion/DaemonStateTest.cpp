#include <gtest/gtest.h>

#include "kit/companion/DaemonState.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using namespace std::chrono_literals;

const Date now = *ISODate::parse("2026-12-21T12:00:00Z");

TEST(DaemonState, KeepsTheScheduleStatusesDesktopAndNotifiedValueAcrossRestarts) {
  testing::TempDir dir;
  DaemonState state{
      .lastPass = now,
      .problem = "cannot write",
      .accounts = {{Agent::codex, {.lastAsk = now, .nextAsk = now + 1200s, .wait = Seconds(1200)}},
                   {Agent::claude,
                    {.lastAsk = now, .nextAsk = now + 3600s, .waitsForSignIn = true}}},
      .statuses = {{Agent::claude, {now, "not signed in"}},
                   {Agent::codex, {now - 60s, std::nullopt}}},
      // A further home's account, by its folder.
      .homes = {{"/home/me/.claude-work",
                 {.accounts = {{Agent::claude, {.lastAsk = now, .wait = Seconds(600)}}},
                  .statuses = {{Agent::claude, {now, "asked too often"}}}}}},
      .desktop = DaemonState::Desktop{.notifications = "dunst \u00b7 knopwob"},
      .notified = R"({"windows":{"codex|5h":{"percent":91}}})"};
  ASSERT_FALSE(state.write(dir.path()));
  EXPECT_EQ(DaemonState::read(dir.path()), state);
  state.desktop = DaemonState::Desktop{.busProblem = "no session bus"};
  state.statuses.clear();
  ASSERT_FALSE(state.write(dir.path()));
  EXPECT_EQ(DaemonState::read(dir.path()), state);

  // A damaged or missing file is a fresh start, never a reason not to run.
  EXPECT_EQ(DaemonState::read(dir / "missing"), DaemonState{});
  testing::writeFile(dir / "daemon.json", "{\"lastPass\":");
  EXPECT_EQ(DaemonState::read(dir.path()), DaemonState{});
  // An account of an unknown agent is left out, the rest kept.
  auto partial = DaemonState::decode(
      R"({"accounts":[{"agent":"nano"},{"agent":"codex","wait":60}],"notified":[1]})");
  EXPECT_EQ(partial.accounts.size(), 1u);
  EXPECT_EQ(partial.accounts.at(Agent::codex).wait, Seconds(60));
  EXPECT_EQ(partial.notified, "[1]");
}

}  // namespace
}  // namespace tidemark
