#include <gtest/gtest.h>

#include <cmath>

#include "kit/companion/Schedule.hpp"
#include "kit/support/ISODate.hpp"

namespace tidemark {
namespace {

using namespace std::chrono_literals;
using namespace AccountUsage;

const Date t0 = *ISODate::parse("2026-12-21T12:00:00Z");
const std::vector<Agent> claude{Agent::claude};

AccountUsage::Result failed(Problem p) {
  return std::unexpected(p);
}

TEST(Schedule, WaitsTheIntervalAfterAnAnswerAndBacksOffAfterOverload) {
  Schedule s(600s);
  EXPECT_EQ(s.due(claude, t0, {}), claude);  // never asked: at once
  s.asked(Agent::claude, Reading{}, t0);
  EXPECT_TRUE(s.due(claude, t0 + 599s, {}).empty());
  EXPECT_EQ(s.due(claude, t0 + 600s, {}), claude);

  // Each overload answer doubles the wait, up to an hour; an answer ends the back-off.
  Date at = t0;
  for (double minutes : {20.0, 40.0, 60.0, 60.0}) {
    s.asked(Agent::claude, failed(BadResponse{429}), at);
    EXPECT_EQ(s.plans().at(Agent::claude).wait, Seconds(minutes * 60)) << minutes;
    EXPECT_TRUE(s.due(claude, at + Seconds(minutes * 60 - 1), {}).empty());
    at += Seconds(minutes * 60);
  }
  s.asked(Agent::claude, Reading{}, at);
  EXPECT_EQ(s.plans().at(Agent::claude).wait, Seconds(0));

  for (Problem p : std::vector<Problem>{BadResponse{503}, Offline{"refused"}}) {
    Schedule fresh(600s);
    fresh.asked(Agent::claude, failed(p), t0);
    EXPECT_EQ(fresh.plans().at(Agent::claude).nextAsk, t0 + 1200s);
  }
  // Retry-After asks for longer.
  Schedule told(600s);
  told.asked(Agent::claude, failed(BadResponse{429, 3000}), t0);
  EXPECT_EQ(told.plans().at(Agent::claude).nextAsk, t0 + 3000s);
}

TEST(Schedule, SignInProblemsWaitForTheSignInOrAnHour) {
  for (Problem p : std::vector<Problem>{NotSignedIn{}, SignInExpired{}, Unauthorized{}}) {
    Schedule s(600s);
    s.asked(Agent::claude, failed(p), t0);
    EXPECT_TRUE(s.due(claude, t0 + 3599s, {}, true).empty());  // not even a refresh
    EXPECT_EQ(s.due(claude, t0 + 3600s, {}), claude);
    s.signInChanged(Agent::claude);
    EXPECT_EQ(s.due(claude, t0 + 1s, {}), claude);
  }
}

TEST(Schedule, AskAgainWhenAWindowResetAndOnARefreshAfterAMinute) {
  Schedule s(600s);
  s.asked(Agent::claude, Reading{}, t0);
  UsageLimit window{
      .agent = Agent::claude, .title = "5h", .percentUsed = 90, .resetsAt = t0 + 120s};
  std::map<Agent, std::vector<UsageLimit>> windows{{Agent::claude, {window}}};
  EXPECT_TRUE(s.due(claude, t0 + 119s, windows).empty());
  EXPECT_EQ(s.due(claude, t0 + 121s, windows), claude);
  EXPECT_EQ(s.nextDue(claude, windows, t0), t0 + 120s);
  // Once asked after the reset, that reset no longer counts.
  s.asked(Agent::claude, Reading{}, t0 + 121s);
  EXPECT_TRUE(s.due(claude, t0 + 200s, windows).empty());

  EXPECT_TRUE(s.due(claude, t0 + 180s, {}, true).empty());  // asked 59 s ago
  EXPECT_EQ(s.due(claude, t0 + 182s, {}, true), claude);
  s.asked(Agent::claude, failed(BadResponse{429}), t0 + 200s);
  EXPECT_TRUE(s.due(claude, t0 + 300s, {}, true).empty());  // backing off
}

TEST(Schedule, NoWaitOutlastsItsCapAndAClockTurnedBackAsksAtOnce) {
  // An explicit Retry-After is kept up to a day.
  Schedule told(600s);
  told.asked(Agent::claude, failed(BadResponse{429, 999999999}), t0);
  EXPECT_EQ(told.plans().at(Agent::claude).nextAsk, t0 + 24h);
  EXPECT_EQ(told.nextDue(claude, {}, t0), t0 + 24h);

  // Plans as a damaged file, an older version or a wrong clock left them in daemon.json.
  const Date far = *ISODate::parse("2058-09-01T00:00:00Z");
  struct Case {
    const char* what;
    Schedule::Plan plan;
    Date dueBy;  // asked by then at the latest
  } cases[] = {
      {"a stored wait of decades",
       {.lastAsk = t0, .nextAsk = far, .wait = Seconds(999999999)},
       t0 + 24h},
      {"a success's ask kept far ahead", {.lastAsk = t0, .nextAsk = far}, t0 + 1h},
      {"a sign-in wait kept far ahead",
       {.lastAsk = t0, .nextAsk = far, .waitsForSignIn = true},
       t0 + 1h},
      {"no last ask", {.nextAsk = far, .wait = Seconds(1200)}, t0},
      {"a wait that is no number",
       {.lastAsk = t0, .nextAsk = far, .wait = Seconds(std::nan(""))},
       t0 + 1h},
      // Asked "in 2058" by a clock that ran ahead and has come back: at once.
      {"a last ask in the future", {.lastAsk = far - 24h, .nextAsk = far, .wait = 3600s}, t0},
  };
  for (const auto& c : cases) {
    Schedule s(600s);
    s.setPlans({{Agent::claude, c.plan}});
    auto next = s.nextDue(claude, {}, t0);
    EXPECT_LE(next.value_or(t0), c.dueBy) << c.what;
    EXPECT_EQ(s.due(claude, c.dueBy, {}), claude) << c.what;
    // Seen a day on, too: the cap counts from now as well as from the last ask.
    EXPECT_EQ(s.due(claude, c.dueBy + 24h, {}), claude) << c.what;
  }
  // A plan a minute ahead (a clock set back a little) keeps its wait.
  Schedule near(600s);
  near.setPlans({{Agent::claude, {.lastAsk = t0 + 30s, .nextAsk = t0 + 630s}}});
  EXPECT_TRUE(near.due(claude, t0, {}).empty());
}

}  // namespace
}  // namespace tidemark
