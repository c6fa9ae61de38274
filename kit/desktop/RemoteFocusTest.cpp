#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "kit/desktop/RemoteFocus.hpp"
#include "kit/process/ProcessTree.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TmuxServer.hpp"

namespace tidemark {
namespace {

const ConversationPane pane{"/tmp/tmux-1000/default", "%3", "work:1.1"};

TEST(RemoteFocus, SaysWhereAConversationOfAnotherMachineRuns) {
  const Conversation older{.agent = Agent::codex, .project = "app", .host = "devbox"};
  Conversation placed = older;
  placed.folder = "~/src/app";
  placed.tmux = pane;
  Conversation unplaced = older;
  unplaced.project.clear();
  Conversation outsideTmux = placed;
  outsideTmux.tmux.reset();
  const std::vector<std::pair<Conversation, std::string>> cases = {
      {placed, "Codex runs on devbox, in tmux pane work:1.1, in ~/src/app"},
      {outsideTmux, "Codex runs on devbox, in ~/src/app"},
      {older, "Codex runs on devbox, in app"},
      {unplaced, "Codex runs on devbox"},
  };
  for (const auto& [c, where] : cases) EXPECT_EQ(RemoteFocus::whereItRuns(c), where);
}

// What the remote's reading names is all that reaches its shell: only a pane of tmux's form, on
// a server named by an absolute path, is selected.
TEST(RemoteFocus, SelectsOnlyAPaneOfTmuxsForm) {
  const RemoteHost::Link link{.ssh = {"ssh"}, .controlFolder = "/run/t"};
  auto selected = RemoteFocus::selectCommand(link, "devbox", pane);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->back(),
            "'tmux' '-u' '-S' '/tmp/tmux-1000/default' 'select-window' '-t' '%3' ';' "
            "'select-pane' '-t' '%3'");
  EXPECT_EQ((*selected)[selected->size() - 2], "devbox");
  const std::vector<ConversationPane> refused = {
      {pane.socket, "%3;reboot", pane.name}, {pane.socket, "3", pane.name},
      {pane.socket, "%", pane.name},         {pane.socket, "%-1", pane.name},
      {"tmp/default", "%3", pane.name},      {"/tmp/a\nb", "%3", pane.name},
  };
  for (const ConversationPane& p : refused)
    EXPECT_FALSE(RemoteFocus::selectCommand(link, "devbox", p)) << p.socket << " " << p.id;
}

// Real ssh processes that wait for ever for their host (a proxy that never answers, and ends
// with its ssh): those in a terminal (a tmux pane) that open a session to the host are found,
// the one running tmux there first; one without a terminal (as the daemon's own), one that only
// forwards and one to another host are not.
TEST(RemoteFocus, FindsTheSshSessionsToTheHostThatRunInATerminal) {
  testing::TempDir dir;
  const std::string host = "devbox-" + std::to_string(getpid());
  const std::string proxy = "sh -c \"while read line; do :; done\"";
  auto ssh = [&](const std::string& options, const std::string& to, const std::string& command) {
    return "/usr/bin/ssh -F /dev/null -o BatchMode=yes -o 'ProxyCommand=" + proxy + "' " + options +
           " " + to + " " + command;
  };
  testing::TmuxServer server(dir / "tmux", "ssh-sessions");
  ASSERT_EQ(
      server
          .tmux({"new-session", "-d", "-s", "s", "-x", "80", "-y", "24", ssh("-p 2222", host, "")})
          .status,
      0);
  for (const std::string& command :
       {ssh("-N", host, ""), ssh("", "ann@gpu-" + host, ""), ssh("-t", "ann@" + host, "tmux a")})
    ASSERT_EQ(server.tmux({"new-window", "-t", "s:", command}).status, 0);
  // setsid becomes ssh: a session of its own, without a terminal.
  testing::Child detached({"/usr/bin/setsid", "/usr/bin/ssh", "-F", "/dev/null", "-o",
                           "BatchMode=yes", "-o", "ProxyCommand=" + proxy, host});

  // The ssh that `pid` is, or that it runs (a shell may run it rather than become it).
  auto sshUnder = [](int64_t pid) -> int64_t {
    for (const RunningProcess& p : ProcessTree::processesWhosePathContains("/ssh"))
      if (p.path.ends_with("/ssh") && (p.pid == pid || ProcessTree::parentPID(p.pid) == pid))
        return p.pid;
    return -1;
  };
  auto sshIn = [&](const std::string& window) {
    std::string pane = server.tmux({"display-message", "-p", "-t", window, "#{pane_pid}"}).out;
    return pane.empty() ? -1 : sshUnder(std::stoll(pane));
  };
  std::vector<int64_t> all;
  ASSERT_TRUE(testing::eventually([&] {
    all = {sshIn("s:3"), sshIn("s:0"), sshIn("s:1"), sshIn("s:2"), sshUnder(detached.pid())};
    return std::ranges::all_of(all, [](int64_t pid) { return pid > 0; });
  }));
  const std::vector<int64_t> expected(all.begin(), all.begin() + 2);
  EXPECT_EQ(RemoteFocus::sshSessionsTo(host), expected);
  EXPECT_EQ(RemoteFocus::sshSessionsTo("ann@" + host), expected);
  EXPECT_EQ(RemoteFocus::sshSessionsTo("bob@" + host), std::vector<int64_t>{expected[1]});
}

}  // namespace
}  // namespace tidemark
