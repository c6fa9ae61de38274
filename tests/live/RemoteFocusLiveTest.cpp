// tidemark focus on a conversation of another machine, with the real parts: Debian's sshd on
// loopback serving a remote home (the build tree's tidemark there, a private tmux server whose
// pane runs the agent), the daemon here following it, and an xterm under Xvfb and openbox
// running `ssh HOST tmux attach`. The xterm's window becomes the active one and the remote pane
// the selected one, through the daemon's own connection; without such a terminal, the
// notification says where the conversation runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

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

// The other machine followed by the daemon here, its conversation arrived with its pane, and an
// X display with a window manager.
class RemoteFocusLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = testing::SshServer::unavailable()) GTEST_SKIP() << *why;
    ASSERT_TRUE(display.ready());
    remote = std::make_unique<RemoteMachine>();
    ASSERT_GT(remote->agent, 0);
    local.sshConfig = remote->server->clientEntry(host);
    local.follow(host);
    daemon = std::make_unique<Child>(local.daemonArgv());
    auto arrived = local.until(
        [](const Snapshot& s) { return !s.conversations.empty() && s.conversations[0].tmux; });
    if (!arrived)
      if (auto last = local.snapshot())
        ADD_FAILURE() << ::testing::PrintToString(last->conversations);
    ASSERT_TRUE(arrived) << remote->server->log();
    conversation = arrived->conversations[0];
    EXPECT_EQ(conversation.host, host);
    EXPECT_EQ(conversation.folder, "~/src/app");
    EXPECT_EQ(conversation.tmux->name, "work:1.1");
    EXPECT_EQ(conversation.tmux->socket, remote->socket.string());
  }

  // The focus command as the desktop runs it, in an X11 session (`displayName`, none when empty)
  // with this machine's settings and its own tmux folder.
  RunResult focus(const std::string& displayName, const std::string& bus = "") const {
    std::map<std::string, std::string> session = local.environment();
    session.insert({{"DISPLAY", displayName},
                    {"WAYLAND_DISPLAY", ""},
                    {"SWAYSOCK", ""},
                    {"HYPRLAND_INSTANCE_SIGNATURE", ""},
                    {"TIDEMARK_GROUP_CONTAINER", local.state.path().string()},
                    {"TMUX_TMPDIR", (localTmux / "tmux").string()},
                    {"TMUX", ""}});
    session["DBUS_SESSION_BUS_ADDRESS"] = bus;
    return testing::run({testing::tidemarkProgram().string(), "focus", conversation.focusURL()},
                        session);
  }

  // The focus command on the display, as a click runs it; how long it took is recorded.
  RunResult clicked() const {
    auto asked = std::chrono::steady_clock::now();
    RunResult result = focus(display.name());
    RecordProperty(
        "focus_seconds",
        std::to_string(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()));
    return result;
  }

  // An xterm on the display that runs `argv`.
  std::unique_ptr<Child> xterm(const std::vector<std::string>& argv) const {
    testing::ScopedVariable shown("DISPLAY", display.name().c_str());
    testing::ScopedVariable folder("TMUX_TMPDIR", (localTmux / "tmux").c_str());
    testing::ScopedVariable outside("TMUX", nullptr);
    std::vector<std::string> words = {"/usr/bin/xterm", "-e"};
    words.insert(words.end(), argv.begin(), argv.end());
    return std::make_unique<Child>(words);
  }
  // ssh from here to the host, attached to the tmux session there.
  std::vector<std::string> sshAttached() const {
    return {"/usr/bin/ssh",
            "-F",
            (local.config / "ssh_config").string(),
            "-t",
            host,
            "tmux",
            "-S",
            remote->socket.string(),
            "attach",
            "-t",
            "work"};
  }
  // Waits until the remote's tmux has a client, and makes another window the active one.
  void attachedAndCovered() {
    ASSERT_TRUE(testing::eventually([&] {
      return !remote->tmux.tmux({"list-clients"}).out.empty();
    })) << remote->server->log();
    unsigned long other = display.createWindow(getpid(), "another window");
    ASSERT_EQ(display.activeWindow(other), other);
    ASSERT_EQ(remote->shown(), "0.0\n");
  }

  // A name no other test's ssh reaches: the terminals here are looked up by it.
  const std::string host = "devbox-" + std::to_string(getpid());
  testing::WindowManagerDisplay display;
  std::unique_ptr<RemoteMachine> remote;
  testing::LocalMachine local;
  TempDir localTmux;
  std::unique_ptr<Child> daemon;
  Conversation conversation;
};

TEST_F(RemoteFocusLive, TheTerminalRunningSshToTheHostRisesWithTheRemotePaneSelected) {
  // A terminal here runs ssh to the host, attached to the remote's tmux.
  std::unique_ptr<Child> terminal = xterm(sshAttached());
  std::optional<unsigned long> terminalWindow = display.windowOf(terminal->pid());
  ASSERT_TRUE(terminalWindow);
  attachedAndCovered();
  const size_t logins = loginsIn(remote->server->log());

  RunResult raised = clicked();
  EXPECT_EQ(raised.status, 0) << raised.err;
  EXPECT_EQ(raised.out, "selected tmux pane work:1.1 on " + host +
                            " and raised the window of xterm (" + std::to_string(terminal->pid()) +
                            ") (X11)\n");
  EXPECT_EQ(display.activeWindow(terminalWindow), terminalWindow);
  EXPECT_EQ(remote->shown(), "1.1\n");
  // Through the daemon's connection: sshd let no one else in.
  EXPECT_EQ(loginsIn(remote->server->log()), logins) << remote->server->log();

  // A desktop that raises nothing: the pane is selected all the same, and the notification says
  // where the conversation runs.
  remote->tmux.tmux({"select-window", "-t", "work:0"});
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  testing::NotificationStandIn notifications(bus.address());
  ASSERT_TRUE(notifications.ok());
  const std::string where = "Claude runs on " + host + ", in tmux pane work:1.1, in ~/src/app";
  const std::string cannot = "Tidemark cannot bring the terminal that runs ssh to " + host +
                             " to the front on this desktop.";
  RunResult nowhere = focus("", bus.address());
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err, "tidemark focus: " + where + ". " + cannot + "\n");
  EXPECT_EQ(remote->shown(), "1.1\n");

  // No terminal runs ssh to the host: the notification says where it runs, and nothing there
  // is touched.
  terminal.reset();
  remote->tmux.tmux({"select-window", "-t", "work:0"});
  ASSERT_TRUE(testing::eventually([&] {
    return remote->tmux.tmux({"list-clients"}).out.empty() &&
           RemoteFocus::sshSessionsTo(host).empty();
  }));
  RunResult none = focus(display.name(), bus.address());
  EXPECT_EQ(none.status, 1);
  const std::string noTerminal = "No terminal here runs ssh to " + host + ".";
  EXPECT_EQ(none.err, "tidemark focus: " + where + ". " + noTerminal + "\n");
  EXPECT_EQ(remote->shown(), "0.0\n");
  std::vector<testing::NotificationStandIn::Shown> shown = notifications.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].summary, where);
  EXPECT_EQ(shown[0].body, "Port the tests\n" + cannot);
  EXPECT_EQ(shown[1].summary, where);
  EXPECT_EQ(shown[1].body, "Port the tests\n" + noTerminal);
}

// ssh runs in a pane of a tmux server here, shown in the xterm: that pane is selected too, and
// the xterm that shows it is raised.
TEST_F(RemoteFocusLive, SshInATmuxPaneHereComesForwardThroughThatPane) {
  testing::TmuxServer here(localTmux / "tmux", "here-" + std::to_string(getpid()));
  std::string ssh;
  for (const std::string& word : sshAttached()) ssh += (ssh.empty() ? "" : " ") + word;
  ASSERT_EQ(here.tmux({"new-session", "-d", "-s", "here", "-x", "80", "-y", "24", ssh}).status, 0);
  ASSERT_EQ(here.tmux({"new-window", "-t", "here:1", "sleep 300"}).status, 0);
  std::unique_ptr<Child> terminal = xterm(here.command({"attach-session", "-t", "here"}));
  std::optional<unsigned long> terminalWindow = display.windowOf(terminal->pid());
  ASSERT_TRUE(terminalWindow);
  ASSERT_TRUE(testing::eventually([&] { return !here.tmux({"list-clients"}).out.empty(); }));
  attachedAndCovered();

  RunResult raised = clicked();
  EXPECT_EQ(raised.status, 0) << raised.err;
  EXPECT_EQ(raised.out, "selected tmux pane work:1.1 on " + host +
                            ", selected tmux pane here:0.0 and raised the "
                            "window of xterm (" +
                            std::to_string(terminal->pid()) + ") (X11)\n");
  EXPECT_EQ(display.activeWindow(terminalWindow), terminalWindow);
  EXPECT_EQ(remote->shown(), "1.1\n");
  EXPECT_EQ(here.tmux({"display-message", "-p", "-t", "here", "#{window_index}.#{pane_index}"}).out,
            "0.0\n");
}

}  // namespace
}  // namespace tidemark
