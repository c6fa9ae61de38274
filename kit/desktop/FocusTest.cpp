#include <gtest/gtest.h>

#include "kit/desktop/Focus.hpp"

namespace tidemark {
namespace {

TEST(Focus, SaysWhereAConversationRuns) {
  const TmuxPane pane{.server = "/tmp/tmux-1000/default",
                      .id = "%7",
                      .pid = 40,
                      .window = "2",
                      .index = "1",
                      .sessionID = "$0",
                      .session = "work"};
  struct Case {
    AgentProcess process;
    std::optional<TmuxPane> pane;
    std::optional<std::string> terminal;
    std::string where;
  };
  const std::vector<Case> cases = {
      {{.agent = Agent::codex, .folder = "/home/me/dev/driftnote"},
       pane,
       std::nullopt,
       "Codex runs in tmux session “work”, window 2, pane 1, in ~/dev/driftnote"},
      {{.agent = Agent::claude, .folder = "/home/me"},
       std::nullopt,
       "kgx",
       "Claude runs in a terminal (kgx), in ~"},
      {{.agent = Agent::claude, .folder = "/home/meadow/x"},
       std::nullopt,
       std::nullopt,
       "Claude runs in a terminal, in /home/meadow/x"},
      {{.agent = Agent::cursor, .folder = "/srv/site"},
       std::nullopt,
       "gnome-shell",
       "Cursor runs in the Cursor editor, in /srv/site"},
      {{.agent = Agent::codex}, std::nullopt, std::nullopt, "Codex runs in a terminal"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Focus::whereItRuns(c.process, c.pane, c.terminal, "/home/me/"), c.where);
}

}  // namespace
}  // namespace tidemark
