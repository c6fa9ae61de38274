// tidemark focus on a conversation of another machine, with the real parts: Debian's sshd on
// loopback serving a remote home (the build tree's tidemark there, a private tmux server whose
// pane runs the agent), the daemon here following it, and an xterm under Xvfb and openbox
// running `ssh HOST tmux attach`. The xterm's window becomes the active one and the remote pane
// the selected one, through the daemon's own connection; without such a terminal, the
// notification says where the conversation runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include "kit/desktop/RemoteFocus.hpp"
#include "kit/process/ProcessTree.hpp"
#include "tests/desktop/NotificationStandIn.hpp"
#include "tests/desktop/PrivateBus.hpp"
#include "tests/live/WindowManagerDisplay.hpp"
#include "tests/support/LocalMachine.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/SshServer.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TmuxServer.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::RunResult;
using testing::TempDir;

// How many times sshd let a client in: a command through an existing connection adds none.
size_t loginsIn(const std::string& log) {
  size_t count = 0;
  for (size_t at = log.find("Accepted publickey"); at != std::string::npos;
       at = log.find("Accepted publickey", at + 1))
    ++count;
  return count;
}

// The other machine: its home, a private tmux server in it whose window 1, pane 1 runs the
// agent in ~/src/app (window 0 the current one), and the sshd that serves it.
struct RemoteMachine {
  TempDir home;
  fs::path project = home / "src/app";
  testing::TmuxServer tmux{home / "tmux", "remote-focus-" + std::to_string(getpid())};
  fs::path socket = home / "tmux" / ("tmux-" + std::to_string(getuid())) /
                    ("remote-focus-" + std::to_string(getpid()));
  int64_t agent = -1;
  std::unique_ptr<testing::SshServer> server;

  RemoteMachine() {
    fs::create_directories(project);
    const fs::path claude = testing::sleepNamed(home / "bin", "claude");
    tmux.tmux({"new-session", "-d", "-s", "work", "-x", "80", "-y", "24", "sleep 300"});
    tmux.tmux({"new-window", "-t", "work:1", "sleep 300"});
    tmux.tmux({"split-window", "-t", "work:1", "-c", project.string(), claude.string() + " 300"});
    tmux.tmux({"select-window", "-t", "work:0"});
    testing::eventually([&] {
      auto found = ProcessTree::processesWhosePathContains(claude.string());
      if (!found.empty()) agent = found.front().pid;
      return agent > 0;
    });
    testing::writeClaudeUsage(home.path(), 42);
    testing::writeClaudeSession(home.path(), agent, project);
    server = std::make_unique<testing::SshServer>(testing::SshServer::Options{
        .home = home.path(),
        .path = testing::tidemarkProgram().parent_path().string() + ":/usr/bin:/bin",
        .environment = {{"TMUX_TMPDIR", (home / "tmux").string()}}});
  }
  // The window and pane its session shows.
  std::string shown() const {
    return tmux.tmux({"display-message", "-p", "-t", "work", "#{window_index}.#{pane_index}"}).out;
  }
};

TEST(RemoteFocusLive, TheTerminalRunningSshToTheHostRisesWithTheRemotePaneSelected) {
  if (auto why = testing::SshServer::unavailable()) GTEST_SKIP() << *why;
  testing::WindowManagerDisplay display;
  ASSERT_TRUE(display.ready());
  RemoteMachine remote;
  ASSERT_GT(remote.agent, 0);
  testing::LocalMachine local;
  local.sshConfig = remote.server->clientEntry("devbox");
  local.follow("devbox");
  Child daemon(local.daemonArgv());
  auto arrived = local.until(
      [](const Snapshot& s) { return !s.conversations.empty() && s.conversations[0].tmux; });
  if (!arrived)
    if (auto last = local.snapshot())
      ADD_FAILURE() << ::testing::PrintToString(last->conversations);
  ASSERT_TRUE(arrived) << remote.server->log();
  const Conversation& c = arrived->conversations[0];
  EXPECT_EQ(c.host, "devbox");
  EXPECT_EQ(c.folder, "~/src/app");
  EXPECT_EQ(c.tmux->name, "work:1.1");
  EXPECT_EQ(c.tmux->socket, remote.socket.string());

  // The focus command as the desktop runs it, in an X11 session with this machine's settings.
  TempDir localTmux;
  auto focus = [&](const std::string& displayName, const std::string& bus = "") {
    std::map<std::string, std::string> session = local.environment();
    session.insert({{"DISPLAY", displayName},
                    {"WAYLAND_DISPLAY", ""},
                    {"SWAYSOCK", ""},
                    {"HYPRLAND_INSTANCE_SIGNATURE", ""},
                    {"TIDEMARK_GROUP_CONTAINER", local.state.path().string()},
                    {"TMUX_TMPDIR", localTmux.path().string()},
                    {"TMUX", ""}});
    session["DBUS_SESSION_BUS_ADDRESS"] = bus;
    return testing::run({testing::tidemarkProgram().string(), "focus", c.focusURL()}, session);
  };

  // A terminal here runs ssh to the host, attached to the remote's tmux.
  std::unique_ptr<Child> terminal;
  {
    testing::ScopedVariable shown("DISPLAY", display.name().c_str());
    terminal = std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/xterm", "-e", "/usr/bin/ssh", "-F", (local.config / "ssh_config").string(), "-t",
        "devbox", "tmux", "-S", remote.socket.string(), "attach", "-t", "work"});
  }
  std::optional<unsigned long> terminalWindow = display.windowOf(terminal->pid());
  ASSERT_TRUE(terminalWindow);
  ASSERT_TRUE(testing::eventually([&] { return !remote.tmux.tmux({"list-clients"}).out.empty(); }))
      << remote.server->log();
  unsigned long other = display.createWindow(getpid(), "another window");
  ASSERT_EQ(display.activeWindow(other), other);
  ASSERT_EQ(remote.shown(), "0.0\n");
  const size_t logins = loginsIn(remote.server->log());

  RunResult raised = focus(display.name());
  EXPECT_EQ(raised.status, 0) << raised.err;
  EXPECT_EQ(raised.out, "selected tmux pane work:1.1 on devbox and raised the window of xterm (" +
                            std::to_string(terminal->pid()) + ") (X11)\n");
  EXPECT_EQ(display.activeWindow(terminalWindow), terminalWindow);
  EXPECT_EQ(remote.shown(), "1.1\n");
  // Through the daemon's connection: sshd let no one else in.
  EXPECT_EQ(loginsIn(remote.server->log()), logins) << remote.server->log();

  // A desktop that raises nothing: the pane is selected all the same, and the notification says
  // where the conversation runs.
  remote.tmux.tmux({"select-window", "-t", "work:0"});
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  testing::NotificationStandIn notifications(bus.address());
  ASSERT_TRUE(notifications.ok());
  const std::string where = "Claude runs on devbox, in tmux pane work:1.1, in ~/src/app";
  const std::string cannot =
      "Tidemark cannot bring the terminal that runs ssh to devbox to the front on this desktop.";
  RunResult nowhere = focus("", bus.address());
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err, "tidemark focus: " + where + ". " + cannot + "\n");
  EXPECT_EQ(remote.shown(), "1.1\n");

  // No terminal runs ssh to the host: the notification says where it runs, and nothing there
  // is touched.
  terminal.reset();
  remote.tmux.tmux({"select-window", "-t", "work:0"});
  ASSERT_TRUE(testing::eventually([&] {
    return remote.tmux.tmux({"list-clients"}).out.empty() &&
           RemoteFocus::sshSessionsTo("devbox").empty();
  }));
  RunResult none = focus(display.name(), bus.address());
  EXPECT_EQ(none.status, 1);
  const std::string noTerminal = "No terminal here runs ssh to devbox.";
  EXPECT_EQ(none.err, "tidemark focus: " + where + ". " + noTerminal + "\n");
  EXPECT_EQ(remote.shown(), "0.0\n");
  std::vector<testing::NotificationStandIn::Shown> shown = notifications.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].summary, where);
  EXPECT_EQ(shown[0].body, "Port the tests\n" + cannot);
  EXPECT_EQ(shown[1].summary, where);
  EXPECT_EQ(shown[1].body, "Port the tests\n" + noTerminal);
}

}  // namespace
}  // namespace tidemark
