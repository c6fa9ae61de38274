#include <gtest/gtest.h>

#include "kit/companion/Settings.hpp"

namespace tidemark {
namespace {

using namespace std::chrono_literals;

TEST(Settings, ReadsTheDaemonGroupAndNamesWhatItSkips) {
  Settings s = Settings::parse(
      "# mine\n[widget]\ntheme=dark\n[daemon]\nagents = codex, claude\naccount-interval=90s\n"
      "notify=false\nnotify-at=50;90\ntray=off\n",
      "t.conf");
  EXPECT_EQ(s.agents, (std::vector<Agent>{Agent::codex, Agent::claude}));
  EXPECT_TRUE(s.agentsNamed);
  EXPECT_FALSE(Settings::parse("[daemon]\nnotify=false\n", "t.conf").agentsNamed);
  EXPECT_EQ(s.accountInterval, 90s);
  EXPECT_FALSE(s.notify);
  EXPECT_EQ(s.notifyAt, (std::vector<double>{50, 90}));
  EXPECT_FALSE(s.tray);
  EXPECT_TRUE(s.problems.empty());

  for (auto [value, seconds] : std::vector<std::pair<std::string, int>>{
           {"600", 600}, {"10m", 600}, {"1h", 3600}, {"1", 1}}) {
    EXPECT_EQ(Settings::parse("[daemon]\naccount-interval=" + value, "t").accountInterval,
              std::chrono::seconds(seconds))
        << value;
  }

  // A byte-order mark before the first group is no part of its name.
  Settings marked = Settings::parse("\xEF\xBB\xBF[daemon]\nnotify=false\n", "t.conf");
  EXPECT_FALSE(marked.notify);
  EXPECT_TRUE(marked.problems.empty());

  Settings bad = Settings::parse(
      "[daemon]\nagents=claude;nano\naccount-interval=0\nnotify=maybe\nnotify-at=80;120\n"
      "colour=blue\nnonsense\n",
      "t.conf");
  EXPECT_EQ(
      bad,
      (Settings{.problems = {"t.conf:2: agents takes " + rawValueList(", ", " and ") +
                                 ", not \"claude;nano\"",
                             "t.conf:3: account-interval takes a time such as 600, 90s, 10m or 1h "
                             "(at most a week), not \"0\"",
                             "t.conf:4: notify takes true or false, not \"maybe\"",
                             "t.conf:5: notify-at takes percents above 0 and at most 100, such as "
                             "80;95, not \"80;120\"",
                             "t.conf:6: unknown key colour (known: agents, account-interval, "
                             "notify, notify-at, tray)",
                             "t.conf:7: not key=value"}}));

  // A problem is one line of the log however the value was damaged.
  EXPECT_EQ(Settings::parse("[daemon]\nnotify=tr\rue\ntr\x1b"
                            "ay=1\n",
                            "t.conf")
                .problems,
            (std::vector<std::string>{
                "t.conf:2: notify takes true or false, not \"tr\uFFFDue\"",
                "t.conf:3: unknown key tr\uFFFDay (known: agents, account-interval, notify, "
                "notify-at, tray)"}));
}

TEST(Settings, AccountsNameEachAgentsHomesWithTheirLabels) {
  Settings s = Settings::parse(
      "[accounts]\nclaude = ~/.claude-work label=work ; ~/.claude\n"
      "codex=/srv/a,b/.codex label=team x;;~\n",
      "t.conf");
  EXPECT_EQ(s.accounts, (std::vector<AccountHome>{{Agent::claude, "~/.claude-work", "work"},
                                                  {Agent::claude, "~/.claude", std::nullopt},
                                                  {Agent::codex, "/srv/a,b/.codex", "team x"},
                                                  {Agent::codex, "~", std::nullopt}}));
  EXPECT_TRUE(s.problems.empty());
  // A later line for the agent replaces the earlier one.
  EXPECT_EQ(Settings::parse("[accounts]\nclaude=/a\nclaude=/b\n", "t").accounts,
            (std::vector<AccountHome>{{Agent::claude, "/b", std::nullopt}}));

  Settings bad = Settings::parse(
      "[accounts]\ncursor=~/.config/Cursor\nclaude=.claude-work\ncodex=~/.codex label=\n"
      "claude=;\n",
      "t.conf");
  const std::string takes =
      "takes folders (absolute or starting with ~/), each with an optional label=TEXT, between "
      "semicolons";
  EXPECT_EQ(bad.problems,
            (std::vector<std::string>{
                "t.conf:2: unknown key cursor (known: the agents whose folder can move: claude, "
                "codex)",
                "t.conf:3: claude " + takes + ", not \".claude-work\"",
                "t.conf:4: codex " + takes + ", not \"~/.codex label=\"",
                "t.conf:5: claude takes at least one folder, not \";\""}));
  EXPECT_TRUE(bad.accounts.empty());
}

}  // namespace
}  // namespace tidemark

namespace tidemark {
namespace {

TEST(Settings, TheRemoteGroupNamesHostsAndASshCommandOfWords) {
  Settings s = Settings::parse(
      "[remote]\nhosts=devbox; gpu-1;devbox\nssh=ssh -F '/a b/config' -o \"Port 2222\" x\\ y\n"
      "identities=true\npublish=/srv/sync\ngather=relative/sync\n",
      "t.conf");
  EXPECT_EQ(s.hosts, (std::vector<std::string>{"devbox", "gpu-1"}));
  EXPECT_EQ(s.ssh,
            (std::vector<std::string>{"ssh", "-F", "/a b/config", "-o", "Port 2222", "x y"}));
  EXPECT_TRUE(s.identities);
  EXPECT_EQ(s.publish, "/srv/sync");
  EXPECT_EQ(s.gather, "");
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_EQ(s.problems[0], "t.conf:6: gather takes a folder from / or ~/, not \"relative/sync\"");
  EXPECT_EQ(Settings::parse("", "t").ssh, std::vector<std::string>{"ssh"});

  // A host that ssh would take as an option, an open quote or an empty command are skipped.
  Settings bad = Settings::parse(
      "[remote]\nhosts=devbox;-oProxyCommand=touch\nssh=ssh "
      "'open\nssh=\nidentities=maybe\nport=22\n",
      "t.conf");
  EXPECT_EQ(bad.hosts, std::vector<std::string>{});
  EXPECT_EQ(bad.ssh, std::vector<std::string>{"ssh"});
  ASSERT_EQ(bad.problems.size(), 5u);
  EXPECT_EQ(bad.problems[0],
            "t.conf:2: hosts takes host names as ssh knows them, such as "
            "devbox;gpu-1, not \"devbox;-oProxyCommand=touch\"");
  EXPECT_EQ(bad.problems[4],
            "t.conf:6: unknown key port (known: hosts, ssh, identities, publish, gather)");
}

}  // namespace
}  // namespace tidemark
