#include <gtest/gtest.h>

#include "kit/models/Format.hpp"
#include "widget/TrayIcon.hpp"
#include "widget/TrayPresentation.hpp"

namespace tidemark::widget {
namespace {

const Date now = dateFromSeconds(1'800'000'000);

Date in(double seconds) {
  return now + Seconds(seconds);
}

Snapshot snapshot() {
  Snapshot s;
  s.readAt = in(-120);
  s.limits = {
      {.agent = Agent::claude,
       .title = "5h",
       .percentUsed = 42,
       .resetsAt = in(2 * 3600 + 5 * 60 + 30),
       .windowLength = 18000},
      {.agent = Agent::claude,
       .title = "Weekly · all models",
       .percentUsed = 61,
       .resetsAt = in(3 * 86400 + 4 * 3600 + 30),
       .windowLength = 604800},
      // Rolled over with no activity since: left out.
      {.agent = Agent::claude,
       .title = "Weekly · Opus",
       .percentUsed = 99,
       .resetsAt = in(-60),
       .windowLength = 604800},
      {.agent = Agent::codex,
       .title = "Weekly",
       .percentUsed = 91,
       .resetsAt = in(3 * 86400 + 23 * 3600 + 30),
       .windowLength = 604800},
  };
  s.accounts[Agent::cursor] = {.fetchedAt = in(-120), .problem = "sign-in expired"};
  return s;
}

std::map<Agent, ServiceStatus> statuses() {
  ServiceStatus down{.level = StatusLevel::partial,
                     .components = {{.id = "x",
                                     .name = "Codex API",
                                     .level = StatusLevel::partial,
                                     .isWatched = true}},
                     .checkedAt = now};
  ServiceStatus fine{.level = StatusLevel::operational, .checkedAt = now};
  return {{Agent::codex, down}, {Agent::claude, fine}};
}

std::vector<std::string> labels(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu)
    out.push_back(item.separator ? "---" : item.label + (item.enabled ? "" : " [off]"));
  return out;
}

const TrayMenuItem* find(const std::vector<TrayMenuItem>& menu, const std::string& label,
                         int nth = 0) {
  for (const auto& item : menu)
    if (item.label == label && nth-- == 0) return &item;
  return nullptr;
}

// A further account whose ask went wrong is named under its agent, beside the first one's.
TEST(TrayPresentation, AFurtherAccountThatWentWrongIsNamedUnderItsAgent) {
  Snapshot s = snapshot();
  s.accounts[Agent::claude] = {.fetchedAt = now, .problem = "offline"};
  s.furtherAccounts[Agent::claude] = {{.fetchedAt = now,
                                       .problem = "sign-in expired",
                                       .account = "me@work.example",
                                       .accountLabel = "work"}};
  auto menu = labels(trayContent({.snapshot = s, .now = now}).menu);
  auto at = std::find(menu.begin(), menu.end(), "Account: offline [off]");
  ASSERT_NE(at, menu.end()) << ::testing::PrintToString(menu);
  EXPECT_EQ(*(at + 1), "Account work: sign-in expired [off]");
}

TEST(TrayPresentation, TheFullestLiveWindowEveryAgentAndTheActions) {
  const TrayContent c = trayContent({.snapshot = snapshot(),
                                     .statuses = statuses(),
                                     .now = now,
                                     .scheme = ui::ColorScheme::dark,
                                     .tidemark = "/opt/tidemark/bin/tidemark",
                                     .widget = "/opt/tidemark/bin/tidemark-widget",
                                     .folder = "/home/u/.local/state/tidemark",
                                     .chart = "/run/user/1000/tidemark/week.png"});
  EXPECT_EQ(c.label, "91%");
  EXPECT_EQ(c.labelGuide, "100%");
  EXPECT_EQ(c.icon, TrayIcon::pixmaps(91, ui::ColorScheme::dark));
  EXPECT_EQ(c.tooltipTitle, "Tidemark");
  // The panel line's tooltip: every live window with its pace and forecast, then the services,
  // the accounts and the time of the reading.
  EXPECT_TRUE(c.tooltipBody.starts_with(
      "Claude 5h: 42%, resets in 2h 5m, 16 points behind pace, lasts\n"
      "Claude Weekly · all: 61%, resets in 3d 4h, 6 points ahead of pace, runs out in 2d 10h, at "))
      << c.tooltipBody;
  EXPECT_NE(c.tooltipBody.find("\nCodex Weekly: 91%, resets in 3d 23h, 48 points ahead of pace, "
                               "runs out in 7h 13m, at "),
            std::string::npos)
      << c.tooltipBody;
  EXPECT_TRUE(
      c.tooltipBody.ends_with("\nCodex: Partial outage (Codex API)\n"
                              "Cursor account: sign-in expired\n"
                              "Read at " +
                              Format::clock(in(-120), now)))
      << c.tooltipBody;
  EXPECT_EQ(labels(c.menu), (std::vector<std::string>{
                                "Claude [off]",
                                "5h 42% used · 2h 5m left [off]",
                                "Weekly · all 61% used · 3d 4h left [off]",
                                "Open usage page",
                                "---",
                                "Codex [off]",
                                "Weekly 91% used · 3d 23h left [off]",
                                "Status: Partial outage · Codex API",
                                "Open usage page",
                                "---",
                                "Cursor [off]",
                                "Account: sign-in expired [off]",
                                "Open usage page",
                                "---",
                                "Refresh now",
                                "Show the widget",
                                "Chart",
                            }));
  using K = TrayAction::Kind;
  EXPECT_EQ(find(c.menu, "Open usage page", 1)->action,
            (TrayAction{.kind = K::open, .uri = std::string(info(Agent::codex).usagePage)}));
  EXPECT_EQ(find(c.menu, "Status: Partial outage · Codex API")->action,
            (TrayAction{.kind = K::open, .uri = std::string(info(Agent::codex).statusPage)}));
  EXPECT_EQ(find(c.menu, "Refresh now")->action, TrayAction{.kind = K::refresh});
  EXPECT_EQ(find(c.menu, "Show the widget")->action,
            (TrayAction{.kind = K::run, .argv = {"/opt/tidemark/bin/tidemark-widget", "run"}}));
  EXPECT_EQ(find(c.menu, "Chart")->action,
            (TrayAction{.kind = K::runThenOpen,
                        .uri = "file:///run/user/1000/tidemark/week.png",
                        .argv = {"/opt/tidemark/bin/tidemark", "chart", "--dir",
                                 "/home/u/.local/state/tidemark", "-o",
                                 "/run/user/1000/tidemark/week.png"}}));
}

TEST(TrayPresentation, AConversationThatWaitsIsOfferedUnderItsAgent) {
  Snapshot s = snapshot();
  s.conversations = {{.agent = Agent::claude,
                      .id = "s1",
                      .name = "Port",
                      .project = "tidemark",
                      .pid = 4242,
                      .waitingFor = "permission prompt"}};
  const TrayContent c = trayContent({.snapshot = s, .now = now, .tidemark = "/usr/bin/tidemark"});
  const auto* item = find(c.menu, "Waiting for you: permission prompt \u00b7 tidemark");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->action,
            (TrayAction{.kind = TrayAction::Kind::open, .uri = "tidemark://focus?pid=4242"}));
  // Under Claude, before its usage page.
  const std::vector<std::string> menu = labels(c.menu);
  auto at =
      std::find(menu.begin(), menu.end(), "Waiting for you: permission prompt \u00b7 tidemark");
  ASSERT_NE(at, menu.end());
  EXPECT_EQ(*(at + 1), "Open usage page");
  EXPECT_EQ(menu.front(), "Claude [off]");
}

TEST(TrayPresentation, TheMachinesFollowedAndWhereAWaitingConversationRuns) {
  Snapshot s = snapshot();
  s.conversations = {{.agent = Agent::claude,
                      .id = "s1",
                      .name = "Port",
                      .project = "app",
                      .pid = 4242,
                      .waitingFor = "permission prompt",
                      .host = "devbox"}};
  s.hosts = {{"devbox", {.answeredAt = now}}, {"gpu-1", {.problem = "unreachable"}}};
  const TrayContent c = trayContent({.snapshot = s, .now = now, .tidemark = "/usr/bin/tidemark"});
  const auto* item = find(c.menu, "Waiting for you: permission prompt \u00b7 app \u00b7 on devbox");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->action.uri, "tidemark://focus?pid=4242&host=devbox");
  const std::vector<std::string> menu = labels(c.menu);
  auto devbox = std::find(menu.begin(), menu.end(), "devbox: answers [off]");
  ASSERT_NE(devbox, menu.end());
  EXPECT_EQ(*(devbox + 1), "gpu-1: unreachable [off]");
  EXPECT_NE(c.tooltipBody.find("gpu-1: unreachable"), std::string::npos) << c.tooltipBody;
}

TEST(TrayPresentation, TheTooltipsForecastTakesTheLastHoursHistory) {
  // 22 points in the last half hour: at that rate the 5-hour window is full in 1h 20m, before
  // its reset in 2h 5m.
  const TrayContent c = trayContent({.snapshot = snapshot(),
                                     .history = {{"claude|5h", {{in(-1800), 20}, {now, 42}}}},
                                     .now = now});
  EXPECT_TRUE(c.tooltipBody.starts_with(
      "Claude 5h: 42%, resets in 2h 5m, 16 points behind pace, runs out in 1h 19m, at "))
      << c.tooltipBody;
}

TEST(TrayPresentation, BeforeAnyReadingTheIconIsEmptyAndTheMenuStillActs) {
  const TrayContent c = trayContent({.now = now, .widget = "/bin/tidemark-widget"});
  EXPECT_EQ(c.label, "");
  EXPECT_EQ(c.icon, TrayIcon::pixmaps(std::nullopt, ui::ColorScheme::light));
  EXPECT_EQ(c.tooltipBody, "No reading yet");
  EXPECT_EQ(labels(c.menu), (std::vector<std::string>{"No reading yet [off]", "---", "Refresh now",
                                                      "Show the widget"}));
}

TEST(TrayPresentation, AServiceDownShowsItsAgentEvenWithoutWindowsAndOneNotInstalledIsLeftOut) {
  Snapshot s;
  s.readAt = now;
  s.accounts[Agent::cursor] = {.fetchedAt = now, .problem = "not installed"};
  // Without the widget's program the menu does not offer it.
  const TrayContent c = trayContent({.snapshot = s, .statuses = statuses(), .now = now});
  EXPECT_EQ(c.label, "");
  EXPECT_EQ(labels(c.menu),
            (std::vector<std::string>{"Codex [off]", "Status: Partial outage · Codex API",
                                      "Open usage page", "---", "Refresh now"}));
}

TEST(TrayPresentation, EveryAgentOfTheCatalogueHasItsSectionInOrder) {
  Snapshot s;
  s.readAt = now;
  for (Agent agent : allAgents)
    s.limits.push_back({.agent = agent,
                        .title = "Daily",
                        .percentUsed = 30,
                        .resetsAt = in(3600),
                        .windowLength = 86400});
  const TrayContent c = trayContent({.snapshot = s, .now = now});
  std::vector<std::string> expected;
  for (Agent agent : allAgents)
    expected.insert(expected.end(), {std::string(title(agent)) + " [off]",
                                     "Daily 30% used · 1h left [off]", "Open usage page", "---"});
  expected.push_back("Refresh now");
  EXPECT_EQ(labels(c.menu), expected);
  for (size_t i = 0; i < allAgents.size(); ++i)
    EXPECT_EQ(find(c.menu, "Open usage page", static_cast<int>(i))->action.uri,
              info(allAgents[i]).usagePage);
}

}  // namespace
}  // namespace tidemark::widget
