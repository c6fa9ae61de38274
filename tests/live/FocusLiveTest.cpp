// tidemark focus on a real X display with a real window manager (Xvfb and openbox): the window
// of an agent's nearest ancestor becomes the active one, and a tmux pane comes forward in the
// terminal attached to its server.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kit/process/ProcessTree.hpp"
#include "tests/desktop/NotificationStandIn.hpp"
#include "tests/desktop/PrivateBus.hpp"
#include "tests/live/WindowManagerDisplay.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TmuxServer.hpp"

namespace tidemark {
namespace {

using testing::Child;
using testing::RunResult;
using testing::TempDir;
using testing::WindowManagerDisplay;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

// An X11 session and nothing else: no compositor, no session bus, a home and tmux folder of its
// own.
std::map<std::string, std::string> x11Session(const WindowManagerDisplay& display,
                                              const TempDir& dir) {
  return {{"HOME", dir.path().string()},
          {"DISPLAY", display.name()},
          {"WAYLAND_DISPLAY", ""},
          {"SWAYSOCK", ""},
          {"HYPRLAND_INSTANCE_SIGNATURE", ""},
          {"DBUS_SESSION_BUS_ADDRESS", ""},
          {"XDG_RUNTIME_DIR", ""},
          {"TMUX_TMPDIR", (dir / "tmux").string()},
          {"TMUX", ""}};
}

std::string linkTo(int64_t pid) {
  return "tidemark://focus?pid=" + std::to_string(pid);
}

TEST(FocusLive, TheWindowOfTheAgentsNearestAncestorBecomesActive) {
  WindowManagerDisplay display;
  ASSERT_TRUE(display.ready());
  TempDir dir;
  // The agent is this test's child: its parent (this test) owns one window, the test's own
  // parent another, made last and so the active one.
  Child agent({testing::sleepNamed(dir / "bin", "codex").string(), "60"});
  testing::writeCodexRollout(dir / ".codex", std::filesystem::current_path());
  unsigned long parents = display.createWindow(getpid(), "the agent's parent");
  unsigned long grandparents = display.createWindow(getppid(), "the agent's grandparent");
  ASSERT_EQ(display.activeWindow(grandparents), grandparents);

  RunResult r = testing::run({tidemark(), "focus", linkTo(agent.pid())}, x11Session(display, dir));
  EXPECT_EQ(r.status, 0) << r.err;
  std::optional<std::string> name = ProcessTree::executablePath(getpid());
  ASSERT_TRUE(name);
  EXPECT_EQ(r.out, "raised the window of " + std::filesystem::path(*name).filename().string() +
                       " (" + std::to_string(getpid()) + ") (X11)\n");
  EXPECT_EQ(display.activeWindow(parents), parents);
}

TEST(FocusLive, TheCursorEditorsOwnWindowBecomesActive) {
  WindowManagerDisplay display;
  ASSERT_TRUE(display.ready());
  TempDir dir;
  Child editor({testing::sleepNamed(dir / "usr/share/cursor", "cursor").string(), "60"});
  unsigned long editors = display.createWindow(editor.pid(), "Cursor");
  unsigned long other = display.createWindow(getpid(), "a terminal");
  ASSERT_EQ(display.activeWindow(other), other);

  RunResult r = testing::run({tidemark(), "focus", linkTo(editor.pid())}, x11Session(display, dir));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "raised the window of cursor (" + std::to_string(editor.pid()) + ") (X11)\n");
  EXPECT_EQ(display.activeWindow(editors), editors);
}

// A terminal that serves many windows from one process (this test, here): the agent's is the
// one whose title names its folder; where no title tells, none is raised and none claimed.
TEST(FocusLive, OfOneProcesssWindowsTheOneItsTitleTellsBecomesActive) {
  const struct {
    std::string agents, other;
    bool told;
  } cases[] = {{"ann@box: ~/dev/alpha", "ann@box: ~/dev/beta", true},
               {"Terminal", "Terminal", false}};
  for (const auto& c : cases) {
    WindowManagerDisplay display;
    ASSERT_TRUE(display.ready());
    TempDir dir;
    std::filesystem::create_directories(dir / "dev/alpha");
    Child agent({testing::sleepNamed(dir / "bin", "codex").string(), "60"}, dir / "dev/alpha");
    testing::writeCodexRollout(dir / ".codex", dir / "dev/alpha");
    unsigned long agents = display.createWindow(getpid(), c.agents);
    unsigned long other = display.createWindow(getpid(), c.other);
    ASSERT_EQ(display.activeWindow(other), other);

    RunResult r =
        testing::run({tidemark(), "focus", linkTo(agent.pid())}, x11Session(display, dir));
    EXPECT_EQ(r.status, c.told ? 0 : 1) << r.out << r.err;
    EXPECT_EQ(display.activeWindow(c.told ? agents : other), c.told ? agents : other);
    if (!c.told) {
      EXPECT_NE(r.err.find("Codex runs in a terminal"), std::string::npos) << r.err;
    }
  }
}

TEST(FocusLive, APaneComesForwardInTheTerminalAttachedToItsServer) {
  WindowManagerDisplay display;
  ASSERT_TRUE(display.ready());
  TempDir dir;
  const std::filesystem::path codex = testing::sleepNamed(dir / "bin", "codex");
  testing::TmuxServer server(dir / "tmux", "focus-live");
  ASSERT_EQ(
      server.tmux({"new-session", "-d", "-s", "work", "-x", "80", "-y", "24", "sleep 300"}).status,
      0);
  ASSERT_EQ(server.tmux({"new-window", "-t", "work:1", "sleep 300"}).status, 0);
  ASSERT_EQ(server.tmux({"split-window", "-t", "work:1", codex.string() + " 300; true"}).status, 0);
  testing::writeCodexRollout(dir / ".codex", std::filesystem::current_path());
  ASSERT_EQ(server.tmux({"select-window", "-t", "work:0"}).status, 0);

  std::unique_ptr<Child> terminal;
  {
    testing::ScopedVariable shown("DISPLAY", display.name().c_str());
    testing::ScopedVariable folder("TMUX_TMPDIR", (dir / "tmux").c_str());
    testing::ScopedVariable outside("TMUX", nullptr);
    std::vector<std::string> argv = {"/usr/bin/xterm", "-e"};
    for (std::string& word : server.command({"attach-session", "-t", "work"})) argv.push_back(word);
    terminal = std::make_unique<Child>(argv);
  }
  std::optional<unsigned long> terminalWindow = display.windowOf(terminal->pid());
  ASSERT_TRUE(terminalWindow);
  for (int i = 0; i < 100 && server.tmux({"list-clients"}).out.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  unsigned long other = display.createWindow(getpid(), "another window");
  ASSERT_EQ(display.activeWindow(other), other);

  std::vector<RunningProcess> agents = ProcessTree::processesWhosePathContains(codex.string());
  ASSERT_EQ(agents.size(), 1u);
  RunResult r =
      testing::run({tidemark(), "focus", linkTo(agents[0].pid)}, x11Session(display, dir));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "selected tmux pane work:1.1 and raised the window of xterm (" +
                       std::to_string(terminal->pid()) + ") (X11)\n");
  EXPECT_EQ(display.activeWindow(terminalWindow), terminalWindow);
  EXPECT_EQ(
      server.tmux({"display-message", "-p", "-t", "work", "#{window_index}.#{pane_index}"}).out,
      "1.1\n");
}

// GNOME's and KDE's Wayland sessions let no program raise another's window: the notification
// says where the conversation runs.
TEST(FocusLive, WhereNothingCanBeRaisedANotificationSaysWhereItRuns) {
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  testing::NotificationStandIn notifications(bus.address());
  ASSERT_TRUE(notifications.ok());
  TempDir dir;
  const std::filesystem::path codex = testing::sleepNamed(dir / "bin", "codex");
  std::filesystem::create_directories(dir / "dev/driftnote");
  testing::writeCodexRollout(dir / ".codex", dir / "dev/driftnote");
  // A shell of a session of its own, like a terminal's, runs the agent.
  Child shell({"/usr/bin/setsid", "/bin/sh", "-c", codex.string() + " 60; true"},
              dir / "dev/driftnote");
  int64_t agent = -1;
  for (int i = 0; i < 200 && agent < 0; ++i) {
    std::vector<RunningProcess> found = ProcessTree::processesWhosePathContains(codex.string());
    if (!found.empty()) agent = found[0].pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(agent, 0);

  std::map<std::string, std::string> gnome = {{"HOME", dir.path().string()},
                                              {"DISPLAY", ""},
                                              {"WAYLAND_DISPLAY", "wayland-0"},
                                              {"XDG_CURRENT_DESKTOP", "GNOME"},
                                              {"SWAYSOCK", ""},
                                              {"HYPRLAND_INSTANCE_SIGNATURE", ""},
                                              {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                              {"TMUX_TMPDIR", (dir / "tmux").string()},
                                              {"TMUX", ""}};
  RunResult r = testing::run({tidemark(), "focus", linkTo(agent)}, gnome);
  EXPECT_EQ(r.status, 1);
  const std::string where = "Codex runs in a terminal (dash), in ~/dev/driftnote";
  EXPECT_EQ(r.err, "tidemark focus: " + where +
                       ". Tidemark cannot bring it to the front on this desktop.\n");
  std::vector<testing::NotificationStandIn::Shown> shown = notifications.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].appName, "Tidemark");
  EXPECT_EQ(shown[0].summary, where);
  EXPECT_EQ(shown[0].body, "Tidemark cannot bring it to the front on this desktop.");
  ::kill(static_cast<pid_t>(agent), SIGTERM);
}

}  // namespace
}  // namespace tidemark
