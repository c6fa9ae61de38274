#include <gtest/gtest.h>

#include <cmath>

#include "kit/companion/AlertStateJson.hpp"
#include "kit/companion/Alerts.hpp"
#include "kit/support/ISODate.hpp"

namespace tidemark {
namespace {

const Date t0 = *ISODate::parse("2026-12-21T12:00:00Z");
constexpr double hour = 3600;
constexpr double day = 86400;
// Three days and 23 hours (and a little) before the weekly reset.
const Date weeklyReset = t0 + Seconds(3 * day + 23 * hour + 1000);

UsageLimit weekly(double percent, std::optional<Date> reset = weeklyReset) {
  return {.agent = Agent::codex,
          .title = "Weekly",
          .percentUsed = percent,
          .resetsAt = reset,
          .windowLength = 7 * day};
}

// The weekly window of the work account, one of Codex's two.
UsageLimit workWeekly(double percent) {
  UsageLimit l = weekly(percent);
  l.account = "me@work.example";
  l.accountLabel = "work";
  return l;
}

ServiceStatus status(StatusLevel level) {
  return {.level = level,
          .components = {{.id = "a", .name = "Codex API", .level = level, .isWatched = true}},
          .checkedAt = t0};
}

struct Pass {
  double at;  // seconds after t0
  std::vector<UsageLimit> limits;
  std::map<Agent, ServiceState> services;
  std::vector<std::string> told;  // each alert's line, in order
};

std::vector<std::string> lines(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(a.line());
  return out;
}

TEST(Alerts, EachWindowAndServiceIsToldOncePerLevelAndCycle) {
  const Date later = weeklyReset + Seconds(7 * day);
  const double afterReset = (weeklyReset - t0).count() + 60;
  struct Case {
    const char* name;
    std::vector<Pass> passes;
    std::vector<double> levels = Alerts::defaultLevels;
  } cases[] = {
      {"80 and then 95 are each told once",
       {{0, {weekly(50)}, {}, {}},
        {60, {weekly(81)}, {}, {"Codex · Weekly at 81% · resets in 3d 23h"}},
        {120, {weekly(85)}, {}, {}},
        {180, {weekly(96)}, {}, {"Codex · Weekly at 96% · resets in 3d 23h"}},
        {240, {weekly(97)}, {}, {}}}},
      {"a jump past both levels is told once",
       {{0, {weekly(50)}, {}, {}},
        {60, {weekly(96)}, {}, {"Codex · Weekly at 96% · resets in 3d 23h"}},
        {120, {weekly(99)}, {}, {}}}},
      {"the first pass tells a window already past a level",
       {{0, {weekly(91)}, {}, {"Codex · Weekly at 91% · resets in 3d 23h"}},
        {60, {weekly(91)}, {}, {}}}},
      {"a window at 80 or more starts over when its reset passes, and its next cycle is told anew",
       {{0, {weekly(90)}, {}, {"Codex · Weekly at 90% · resets in 3d 23h"}},
        {afterReset, {weekly(90)}, {}, {"Codex · Weekly started over · was at 90%"}},
        {afterReset + 60, {weekly(90)}, {}, {}},
        {afterReset + 120, {weekly(10, later)}, {}, {}},
        {afterReset + 180, {weekly(82, later)}, {}, {"Codex · Weekly at 82% · resets in 6d 23h"}}}},
      {"a window below 80 starts over silently",
       {{0, {weekly(50)}, {}, {}}, {afterReset, {weekly(5, later)}, {}, {}}}},
      {"a reset moved hours later is a new cycle (the vendor started the window over)",
       {{0, {weekly(90)}, {}, {"Codex · Weekly at 90% · resets in 3d 23h"}},
        {60,
         {weekly(4, weeklyReset + Seconds(5 * hour))},
         {},
         {"Codex · Weekly started over · was at 90%"}}}},
      {"a reset drifting by seconds is the same cycle",
       {{0, {weekly(85)}, {}, {"Codex · Weekly at 85% · resets in 3d 23h"}},
        {60, {weekly(86, weeklyReset + Seconds(30))}, {}, {}},
        {120, {weekly(87, weeklyReset + Seconds(60))}, {}, {}}}},
      {"a window left out of the pass still starts over once when its reset passes",
       {{0, {weekly(90)}, {}, {"Codex · Weekly at 90% · resets in 3d 23h"}},
        {60, {}, {}, {}},
        {afterReset, {}, {}, {"Codex · Weekly started over · was at 90%"}},
        {afterReset + 60, {}, {}, {}}}},
      {"a window of one of several accounts is told with its account, apart from the other's",
       {{0, {weekly(90), workWeekly(50)}, {}, {"Codex · Weekly at 90% · resets in 3d 23h"}},
        {60, {weekly(90), workWeekly(85)}, {}, {"Codex · work · Weekly at 85% · resets in 3d 23h"}},
        {120, {weekly(90)}, {}, {}},
        {afterReset,
         {},
         {},
         {"Codex · me@work.example · Weekly started over · was at 85%",
          "Codex · Weekly started over · was at 90%"}}}},
      {"a window without a reset is told once and never starts over",
       {{0,
         {{.agent = Agent::cursor, .title = "Extra usage", .percentUsed = 90}},
         {},
         {"Cursor · Extra usage at 90%"}},
        {2 * day, {{.agent = Agent::cursor, .title = "Extra usage", .percentUsed = 93}}, {}, {}}}},
      {"a percent that is not a number reaches nothing", {{0, {weekly(std::nan(""))}, {}, {}}}},
      {"the levels of the settings",
       {{0, {weekly(55)}, {}, {"Codex · Weekly at 55% · resets in 3d 23h"}},
        {60, {weekly(80)}, {}, {}}},
       {50}},
      {"no levels: windows are never told",
       {{0, {weekly(99)}, {}, {}}, {afterReset, {weekly(1, later)}, {}, {}}},
       {}},
      {"a service is told once down and once back",
       {{0,
         {},
         {{Agent::codex, {.isDown = false, .status = status(StatusLevel::operational)}}},
         {}},
        {120,
         {},
         {{Agent::codex, {.isDown = true, .status = status(StatusLevel::partial)}}},
         {"Codex · service down · Partial outage · Codex API"}},
        {240, {}, {{Agent::codex, {.isDown = true, .status = status(StatusLevel::outage)}}}, {}},
        {360, {}, {}, {}},
        {480,
         {},
         {{Agent::codex, {.isDown = false, .status = status(StatusLevel::operational)}}},
         {"Codex · service back · Operational"}},
        {600,
         {},
         {{Agent::codex, {.isDown = false, .status = status(StatusLevel::operational)}}},
         {}}}},
      {"windows first, then services in the agents' order",
       {{0,
         {weekly(81)},
         {{Agent::cursor, {.isDown = true}}, {Agent::claude, {.isDown = true}}},
         {"Codex · Weekly at 81% · resets in 3d 23h", "Claude · service down",
          "Cursor · service down"}}}},
  };
  for (const auto& c : cases) {
    AlertState state;
    for (size_t i = 0; i < c.passes.size(); ++i) {
      const Pass& p = c.passes[i];
      auto d = Alerts::decide(state, p.limits, p.services, c.levels, t0 + Seconds(p.at));
      EXPECT_EQ(lines(d.alerts), p.told) << c.name << ", pass " << i;
      state = d.state;
    }
  }
}

TEST(Alerts, WindowAlertsOpenTheUsagePageAndServiceAlertsTheStatusPage) {
  auto d = Alerts::decide({}, {weekly(81)}, {{Agent::codex, {.isDown = true}}}, {80}, t0);
  ASSERT_EQ(d.alerts.size(), 2u);
  EXPECT_EQ(d.alerts[0].kind, Alert::Kind::reached);
  EXPECT_EQ(d.alerts[0].windowId, "codex|Weekly");
  EXPECT_EQ(d.alerts[0].url, info(Agent::codex).usagePage);
  EXPECT_EQ(d.alerts[0].summary, "Codex · Weekly at 81%");
  EXPECT_EQ(d.alerts[0].body, "resets in 3d 23h");
  EXPECT_EQ(d.alerts[1].kind, Alert::Kind::wentDown);
  EXPECT_EQ(d.alerts[1].url, info(Agent::codex).statusPage);
}

TEST(Alerts, EveryAgentOfTheCatalogueIsToldInOrder) {
  std::vector<UsageLimit> limits;
  std::map<Agent, ServiceState> services;
  std::vector<std::string> expected, pages;
  for (Agent agent : allAgents) {
    UsageLimit l = weekly(81);
    l.agent = agent;
    limits.push_back(l);
    services[agent] = {.isDown = true};
    expected.push_back(std::string(title(agent)) + " · Weekly at 81%");
    pages.emplace_back(info(agent).usagePage);
  }
  for (Agent agent : allAgents) {
    expected.push_back(std::string(title(agent)) + " · service down");
    pages.emplace_back(info(agent).statusPage);
  }
  const auto d = Alerts::decide({}, limits, services, {80}, t0);
  std::vector<std::string> summaries, urls;
  for (const Alert& a : d.alerts) {
    summaries.push_back(a.summary);
    urls.push_back(a.url);
  }
  EXPECT_EQ(summaries, expected);
  EXPECT_EQ(urls, pages);
  EXPECT_EQ(d.state.servicesDown.size(), allAgents.size());
}

TEST(Alerts, OnlyTheHighestOfSeveralLevelsIsCritical) {
  const struct {
    std::vector<double> levels;
    double percent;
    bool critical;
  } cases[] = {
      {{80, 95}, 82, false}, {{80, 95}, 96, true},      {{95, 80}, 96, true},
      {{90}, 96, false},     {{50, 75, 90}, 80, false}, {{50, 75, 90}, 91, true},
  };
  for (const auto& c : cases) {
    auto d = Alerts::decide({}, {weekly(c.percent)}, {}, c.levels, t0);
    ASSERT_EQ(d.alerts.size(), 1u) << c.percent;
    EXPECT_EQ(d.alerts[0].critical, c.critical) << c.percent << " of " << c.levels.size();
  }
  // A service's alerts are not.
  auto down = Alerts::decide({}, {}, {{Agent::codex, {.isDown = true}}}, {80, 95}, t0);
  ASSERT_EQ(down.alerts.size(), 1u);
  EXPECT_FALSE(down.alerts[0].critical);
}

TEST(Alerts, WhatWasNotifiedSurvivesARestartThroughItsJson) {
  auto first = Alerts::decide({}, {weekly(96)}, {{Agent::claude, {.isDown = true}}},
                              Alerts::defaultLevels, t0);
  ASSERT_EQ(first.alerts.size(), 2u);
  auto kept = AlertStateJson::decode(AlertStateJson::encode(first.state));
  ASSERT_TRUE(kept);
  // Dates keep whole seconds only; nothing else is lost.
  EXPECT_EQ(kept->servicesDown, first.state.servicesDown);
  ASSERT_EQ(kept->windows.count("codex|Weekly"), 1u);
  EXPECT_EQ(kept->windows["codex|Weekly"].notifiedLevel, 95);
  EXPECT_EQ(kept->windows["codex|Weekly"].percent, 96);
  EXPECT_EQ(kept->windows["codex|Weekly"].resetsAt, ISODate::parse(ISODate::format(weeklyReset)));

  auto again = Alerts::decide(*kept, {weekly(97)}, {{Agent::claude, {.isDown = true}}},
                              Alerts::defaultLevels, t0 + Seconds(60));
  EXPECT_EQ(lines(again.alerts), std::vector<std::string>{});
  auto afterReset = Alerts::decide(*kept, {}, {}, Alerts::defaultLevels, weeklyReset + Seconds(1));
  EXPECT_EQ(lines(afterReset.alerts),
            std::vector<std::string>{"Codex · Weekly started over · was at 96%"});
}

TEST(Alerts, AConversationWaitingForItsUserIsToldOncePerWait) {
  Conversation waiting{.agent = Agent::claude,
                       .id = "s1",
                       .name = "Port",
                       .project = "tidemark",
                       .pid = 4242,
                       .waitingFor = "permission prompt"};
  Conversation idle = waiting;
  idle.waitingFor.reset();

  auto first = Alerts::waits({}, {waiting});
  ASSERT_EQ(first.alerts.size(), 1u);
  EXPECT_EQ(first.alerts[0].line(), "Claude is waiting for you · permission prompt · tidemark");
  EXPECT_EQ(first.alerts[0].kind, Alert::Kind::waiting);
  EXPECT_EQ(first.alerts[0].url, "tidemark://focus?pid=4242");
  // The same wait, also after a restart, is not told again; once over, the next one is.
  auto kept = AlertStateJson::decode(AlertStateJson::encode(first.state));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(Alerts::waits(*kept, {waiting}).alerts.empty());
  auto over = Alerts::waits(*kept, {idle});
  EXPECT_TRUE(over.alerts.empty());
  EXPECT_EQ(Alerts::waits(over.state, {waiting}).alerts.size(), 1u);
  // A state written before conversations could wait reads as none told.
  auto older = AlertStateJson::decode(R"({"windows":[],"servicesDown":[]})");
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->waiting.empty());

  // One of another machine says where it runs, and its link is no local process's.
  Conversation remote = waiting;
  remote.host = "devbox";
  auto there = Alerts::waits(first.state, {waiting, remote});
  ASSERT_EQ(there.alerts.size(), 1u);
  EXPECT_EQ(there.alerts[0].line(),
            "Claude is waiting for you · permission prompt · tidemark · on devbox");
  EXPECT_EQ(there.alerts[0].url, "tidemark://focus?pid=4242&host=devbox");
}

TEST(AlertStateJson, ReadsItsOwnFormAndRefusesAnythingElse) {
  auto empty = AlertStateJson::decode(R"({"windows":[],"servicesDown":[]})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, AlertState{});
  auto one = AlertStateJson::decode(
      R"({"windows":[{"id":"claude|5h","percent":12.5}],"servicesDown":["cursor"]})");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->windows.at("claude|5h"), (AlertState::Window{.percent = 12.5}));
  EXPECT_EQ(one->servicesDown, std::set<Agent>{Agent::cursor});

  const char* refused[] = {
      "",
      "[]",
      R"({"servicesDown":[]})",
      R"({"windows":[]})",
      R"({"windows":[{"percent":1}],"servicesDown":[]})",
      R"({"windows":[{"id":"a","percent":"1"}],"servicesDown":[]})",
      R"({"windows":[{"id":"a","percent":1,"resetsAt":"tomorrow"}],"servicesDown":[]})",
      R"({"windows":[],"servicesDown":["nano"]})",
  };
  for (const char* text : refused) EXPECT_FALSE(AlertStateJson::decode(text)) << text;
}

}  // namespace
}  // namespace tidemark
