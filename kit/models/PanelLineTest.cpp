#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/models/PanelLine.hpp"

namespace tidemark::PanelLine {
namespace {

const Date now = dateFromSeconds(1'800'000'000);
constexpr double hour = 3600, day = 86400;

Date at(double secondsFromNow) {
  return now + Seconds(secondsFromNow);
}

UsageLimit window(Agent agent, std::string title, double percent, double resetIn, double length) {
  return {agent, std::move(title), percent, at(resetIn), length, std::nullopt};
}

// Claude on pace, Codex far ahead (it runs out before its reset), Cursor low.
Input healthy() {
  Input in;
  in.now = now;
  in.source = Source::present;
  in.snapshot.readAt = at(-60);
  in.snapshot.limits = {window(Agent::claude, "5h", 42, 2 * hour + 300, 5 * hour),
                        window(Agent::claude, "Weekly \u00b7 all models", 30, 3 * day, 7 * day),
                        window(Agent::codex, "Weekly", 91, 3 * day + 23 * hour, 7 * day),
                        window(Agent::cursor, "Monthly", 64, 9 * day + 4 * hour, 30 * day)};
  return in;
}

Input stale() {
  Input in = healthy();
  in.snapshot.readAt = at(-3 * hour);
  return in;
}

Input failedAccount() {
  Input in = healthy();
  in.snapshot.accounts[Agent::cursor] = {at(-60), "sign-in expired"};
  return in;
}

// Cursor is not on this machine: the account pass says so, and nothing of it is shown.
Input cursorNotInstalled() {
  Input in = healthy();
  std::erase_if(in.snapshot.limits, [](auto& l) { return l.agent == Agent::cursor; });
  in.snapshot.accounts[Agent::cursor] = {at(-60), "not installed"};
  return in;
}

Input serviceDown() {
  Input in = healthy();
  in.issues[Agent::claude] = {.degraded = false, .title = "Major outage"};
  return in;
}

Input missing() {
  Input in;
  in.now = now;
  return in;
}

Input damaged() {
  Input in = missing();
  in.source = Source::damaged;
  return in;
}

TEST(PanelLine, EveryFormatOverEverySnapshot) {
  // The stale note's clock follows the time zone: UTC for fixed texts.
  setenv("TZ", "UTC", 1);
  const std::string normal = "Claude 42% 2h 5m \u00b7 Codex 91%! 3d 23h \u00b7 Cursor 64% 9d 4h";
  struct Case {
    std::string name;
    Input input;
    Form format;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", healthy(), Form::plain, normal},
      {"plain, stale", stale(), Form::plain, normal + " \u00b7 as of 05:00"},
      {"plain, failed account", failedAccount(), Form::plain,
       "Claude 42% 2h 5m \u00b7 Codex 91%! 3d 23h \u00b7 Cursor 64% 9d 4h (account)"},
      {"plain, an agent not installed", cursorNotInstalled(), Form::plain,
       "Claude 42% 2h 5m \u00b7 Codex 91%! 3d 23h"},
      {"plain, service down", serviceDown(), Form::plain,
       "Claude 42% 2h 5m (down) \u00b7 Codex 91%! 3d 23h \u00b7 Cursor 64% 9d 4h"},
      {"plain, none", missing(), Form::plain, "Tidemark: no snapshot yet"},
      {"plain, damaged", damaged(), Form::plain, "Tidemark: snapshot unreadable"},
      {"tmux", serviceDown(), Form::tmux,
       "#[fg=black,bg=yellow]Claude 42% 2h 5m (down)#[default] \u00b7 #[fg=white,bg=red,bold]Codex "
       "91%! 3d 23h#[default] \u00b7 #[fg=black,bg=yellow]Cursor 64% 9d 4h#[default]"},
      {"tmux, stale", stale(), Form::tmux,
       "Claude 42% 2h 5m \u00b7 #[fg=white,bg=red,bold]Codex 91%! 3d 23h#[default] \u00b7 "
       "#[fg=black,bg=yellow]Cursor 64% 9d 4h#[default] \u00b7 as of 05:00"},
      {"tmux, damaged", damaged(), Form::tmux, "Tidemark: snapshot unreadable"},
      {"polybar, stale", stale(), Form::polybar,
       "%{F#8fbf7f}Claude 42%% 2h 5m%{F-} \u00b7 %{F#e06c5f}Codex 91%%! 3d 23h%{F-} \u00b7 "
       "%{F#e5b454}Cursor 64%% 9d 4h%{F-} \u00b7 as of 05:00"},
      {"polybar, none", missing(), Form::polybar, "Tidemark: no snapshot yet"},
      {"i3blocks", failedAccount(), Form::i3blocks,
       "{\"full_text\":\"" + normal + " (account)\",\"short_text\":\"91%\",\"color\":\"#e06c5f\"}"},
      {"i3blocks, damaged", damaged(), Form::i3blocks,
       "{\"full_text\":\"Tidemark: snapshot "
       "unreadable\",\"short_text\":\"0%\",\"color\":\"#e5b454\"}"},
      {"waybar, none", missing(), Form::waybar,
       "{\"text\":\"Tidemark: no snapshot yet\",\"tooltip\":\"Tidemark: no snapshot "
       "yet\",\"class\":\"normal\",\"percentage\":0}"},
      {"json, damaged", damaged(), Form::json,
       "{\"text\":\"Tidemark: snapshot unreadable\",\"class\":\"warning\",\"percentage\":0,"
       "\"windows\":[]}"},
  };
  for (const Case& c : cases) EXPECT_EQ(line(c.input, c.format), c.expected) << c.name;
}

TEST(PanelLine, JsonNamesTheConversationsThatWait) {
  Input in = healthy();
  EXPECT_EQ(line(in, Form::json).find("waiting"), std::string::npos);
  in.snapshot.conversations = {
      {.name = "Port", .project = "tidemark", .pid = 7, .waitingFor = "permission prompt"},
      {.name = "Idle", .project = "site", .pid = 8}};
  EXPECT_NE(line(in, Form::json)
                .find(R"("waiting":[{"agent":"claude","name":"Port","project":"tidemark",)"
                      R"("waitingFor":"permission prompt","pid":7}])"),
            std::string::npos)
      << line(in, Form::json);
}

TEST(PanelLine, TmuxTakesTheUsersStylesAndRefusesOnesThatBreakOut) {
  EXPECT_EQ(line(serviceDown(), Form::tmux, {"fg=colour214", ""}),
            "#[fg=colour214]Claude 42% 2h 5m (down)#[default] \u00b7 Codex 91%! 3d 23h \u00b7 "
            "#[fg=colour214]Cursor 64% 9d 4h#[default]");
  for (const char* good : {"", "fg=yellow,bold", "bg=#ff8800", "fg=colour208,bg=default"})
    EXPECT_TRUE(validTmuxStyle(good)) << good;
  for (const char* bad : {"fg=red]#(reboot)", "fg=red bold", "bg=red;x", "fg=\xc3\xa9"})
    EXPECT_FALSE(validTmuxStyle(bad)) << bad;
}

TEST(PanelLine, WaybarCarriesTooltipClassAndTheFullestPercent) {
  setenv("TZ", "UTC", 1);
  std::string out = line(serviceDown(), Form::waybar);
  EXPECT_EQ(out.find("{\"text\":\"Claude 42% 2h 5m (down) \u00b7 Codex 91%! 3d 23h"), 0u) << out;
  for (const char* part : {"\"class\":\"critical\"", "\"percentage\":91",
                           "Claude 5h: 42%, resets in 2h 5m, 16 points behind pace, lasts\\n",
                           "Claude Weekly \u00b7 all: 30%, resets in 3d",
                           "Codex Weekly: 91%, resets in 3d 23h, 48 "
                           "points ahead of pace, runs out in 7h 13m, at 15:13\\n",
                           "\\nClaude: Major outage\\n", "Read at 07:59"})
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
}

TEST(PanelLine, LevelsAndChosenWindows) {
  // The widget's levels: warning from 60 %, critical from 85 %, or when the window runs out.
  const double soon = hour / 4;  // the reset comes before any of these runs out
  const std::vector<std::pair<UsageLimit, Level>> cases = {
      {window(Agent::claude, "5h", 59.5, soon, 5 * hour), Level::normal},
      {window(Agent::claude, "5h", 60, soon, 5 * hour), Level::warning},
      {window(Agent::claude, "5h", 84.5, soon, 5 * hour), Level::warning},
      {window(Agent::claude, "5h", 85, soon, 5 * hour), Level::critical},
      {window(Agent::claude, "5h", 100, soon, 5 * hour), Level::critical},
      // 40 % an hour into five runs out before the reset: critical though low.
      {window(Agent::claude, "5h", 40, 4 * hour, 5 * hour), Level::critical},
  };
  Input in = healthy();
  for (const auto& [limit, level] : cases) {
    in.snapshot.limits = {limit};
    auto shown = shownWindows(in);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].level, level) << limit.percentUsed;
  }

  in = healthy();
  in.windows = {"cursor|Monthly", "claude|Weekly \u00b7 all models", "codex|Nope"};
  EXPECT_EQ(line(in, Form::plain),
            "Claude Weekly \u00b7 all 30% 3d \u00b7 Cursor Monthly 64% 9d 4h");
  in.windows.clear();
  in.agents = {Agent::codex};
  EXPECT_EQ(line(in, Form::plain), "Codex 91%! 3d 23h");
}

TEST(PanelLine, EachOfSeveralAccountsShowsItsFullestWindowUnderItsName) {
  Input in = healthy();
  in.agents = {Agent::claude};
  UsageLimit work = window(Agent::claude, "5h", 70, 2 * hour + 300, 5 * hour);
  work.account = "me@work.example";
  work.accountLabel = "work";
  for (UsageLimit& l : in.snapshot.limits) l.account = "me@example.com";
  in.snapshot.limits.push_back(work);
  EXPECT_EQ(line(in, Form::plain), "Claude me@example.com 42% 2h 5m \u00b7 Claude work 70%! 2h 5m");
  in.windows = {"claude:me@work.example|5h"};
  EXPECT_EQ(line(in, Form::plain), "Claude work \u00b7 5h 70%! 2h 5m");
  const std::string json = line(in, Form::json);
  EXPECT_NE(json.find(R"("id":"claude:me@work.example|5h","agent":"claude","title":"5h")"),
            std::string::npos)
      << json;
  EXPECT_NE(line(in, Form::json).find(R"("account":"work")"), std::string::npos);
  // An id without the account names no window of one of several accounts.
  in.windows = {"claude|5h"};
  EXPECT_EQ(line(in, Form::plain), "Tidemark: no windows");
}

// The account mark goes with the windows of the account that went wrong; one none of whose
// windows is shown marks the agent; a window another machine gave is never marked.
TEST(PanelLine, TheAccountMarkFollowsTheAccountOfTheWindowItShows) {
  Input base = healthy();
  base.agents = {Agent::claude};
  base.snapshot.limits.resize(1);  // Claude's 5h at 42 %
  base.snapshot.limits[0].account = "me@example.com";
  UsageLimit work = window(Agent::claude, "5h", 20, 2 * hour + 300, 5 * hour);
  work.account = "me@work.example";
  work.accountLabel = "work";
  base.snapshot.limits.push_back(work);
  const AccountStatus workFailed{at(-60), "sign-in expired", "me@work.example", "work"};
  struct Case {
    const char* name;
    std::optional<std::string> firstProblem;
    std::vector<AccountStatus> further;
    bool workShown, fromDevbox;
    std::string line;
  } cases[] = {
      {"the second account failed",
       std::nullopt,
       {workFailed},
       true,
       false,
       "Claude me@example.com 42% 2h 5m \u00b7 Claude work 20% 2h 5m (account)"},
      {"the first account failed",
       "offline",
       {{at(-60), std::nullopt, "me@work.example", "work"}},
       true,
       false,
       "Claude me@example.com 42% 2h 5m (account) \u00b7 Claude work 20% 2h 5m"},
      {"the failed account's windows are not there",
       std::nullopt,
       {workFailed},
       false,
       false,
       "Claude me@example.com 42% 2h 5m (account)"},
      {"another machine's account beside the first, which failed",
       "offline",
       {},
       true,
       true,
       "Claude me@example.com 42% 2h 5m (account) \u00b7 Claude devbox 20% 2h 5m"},
  };
  for (const Case& c : cases) {
    Input in = base;
    in.snapshot.accounts[Agent::claude] = {at(-60), c.firstProblem};
    in.snapshot.furtherAccounts[Agent::claude] = c.further;
    if (!c.workShown) in.snapshot.limits.pop_back();
    if (c.fromDevbox) {
      UsageLimit& remote = in.snapshot.limits.back();
      remote.account = remote.accountLabel = remote.host = "devbox";
    }
    EXPECT_EQ(line(in, Form::plain), c.line) << c.name;
  }
  Input in = base;
  in.snapshot.furtherAccounts[Agent::claude] = {workFailed};
  EXPECT_NE(tooltip(in).find("\nClaude work account: sign-in expired\n"), std::string::npos)
      << tooltip(in);
  // Beside a further account the first is named too, as its windows are.
  in.snapshot.accounts[Agent::claude] = {at(-60), "offline"};
  EXPECT_NE(tooltip(in).find("\nClaude me@example.com account: offline\n"), std::string::npos)
      << tooltip(in);
}

TEST(PanelLine, RolledOverWindowsAreReplacedAndRecentHistoryDrivesTheForecast) {
  Input in = healthy();
  // Claude's 5h reset passed 10 minutes ago and Claude was active since: a fresh window at 0 %.
  in.snapshot.limits = {window(Agent::claude, "5h", 97, -600, 5 * hour)};
  Conversation c;
  c.agent = Agent::claude;
  c.id = c.name = "c";
  c.lastActivity = at(-60);
  in.snapshot.conversations = {c};
  EXPECT_EQ(line(in, Form::plain), "Claude 0% 4h 50m");

  in = healthy();
  // Cursor's last hour went from 50 % to 64 %: at that rate it runs out in about 2.6 hours.
  in.history["cursor|Monthly"] = {{at(-hour), 50}, {at(0), 64}};
  EXPECT_EQ(line(in, Form::plain),
            "Claude 42% 2h 5m \u00b7 Codex 91%! 3d 23h \u00b7 Cursor 64%! 9d 4h");
}

TEST(PanelLine, AFollowedMachineThatWentWrongIsMarked) {
  Input in = healthy();
  in.snapshot.hosts = {{"devbox", {.answeredAt = at(-30)}},
                       {"gpu-1", {.answeredAt = at(-600), .problem = "unreachable"}},
                       {"new", {.problem = "unknown"}}};
  std::string text = line(in, Form::plain);
  EXPECT_TRUE(text.ends_with(" gpu-1 (unreachable)")) << text;
  EXPECT_EQ(text.find("devbox"), std::string::npos) << text;
  EXPECT_EQ(text.find("new"), std::string::npos) << text;
  std::string tip = tooltip(in);
  EXPECT_NE(tip.find("devbox: answers, last answer at"), std::string::npos) << tip;
  EXPECT_NE(tip.find("new: unknown\n"), std::string::npos) << tip;
}

}  // namespace
}  // namespace tidemark::PanelLine
