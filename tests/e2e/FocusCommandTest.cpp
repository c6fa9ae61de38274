// tidemark focus as the desktop runs it for a widget's link: what it refuses, and a tmux pane of a
// private tmux server brought forward.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kit/process/ProcessTree.hpp"
#include "kit/store/SnapshotStore.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TmuxServer.hpp"

namespace tidemark {
namespace {

using testing::Child;
using testing::RunResult;
using testing::TempDir;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

// A desktop session with no desk to ask: no display, no compositor, no session bus, and a home
// and tmux folder of its own.
std::map<std::string, std::string> bareSession(const TempDir& dir) {
  return {{"HOME", dir.path().string()},
          {"DISPLAY", ""},
          {"WAYLAND_DISPLAY", ""},
          {"SWAYSOCK", ""},
          {"HYPRLAND_INSTANCE_SIGNATURE", ""},
          {"DBUS_SESSION_BUS_ADDRESS", ""},
          {"XDG_RUNTIME_DIR", ""},
          {"TMUX_TMPDIR", (dir / "tmux").string()},
          {"TMUX", ""}};
}

// The pid of the first process running `program`, once there is one.
int64_t pidRunning(const std::filesystem::path& program) {
  for (int i = 0; i < 500; ++i) {
    std::vector<RunningProcess> found = ProcessTree::processesWhosePathContains(program.string());
    if (!found.empty()) return found.front().pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST(FocusCommand, RefusesEveryOtherLinkAndProcessBeforeLookingAnythingUp) {
  TempDir dir;
  int64_t ended;
  {
    Child child({"/bin/sleep", "0"});
    ended = child.pid();
    child.wait();
  }
  const std::string self = std::to_string(getpid());
  struct Case {
    std::string link;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"https://example.com/", R"(refused "https://example.com/": not a tidemark:// link)"},
      {"tidemark://open?pid=1", R"(refused "tidemark://open?pid=1": only tidemark://focus?pid=N )"
                                "links are handled"},
      {"tidemark://focus?pid=", R"(refused "tidemark://focus?pid=": the link names no process id)"},
      {"tidemark://focus?pid=1;id", R"(refused "tidemark://focus?pid=1;id": the process id is )"
                                    "not a decimal number"},
      {"tidemark://focus?pid=1\x1b[2J",
       "refused \"tidemark://focus?pid=1\xEF\xBF\xBD[2J\": the process id is not a decimal number"},
      {"tidemark://focus?pid=0", R"(refused "tidemark://focus?pid=0": the process id is out of )"
                                 "range"},
      {"tidemark://focus?pid=" + std::to_string(ended),
       "no process " + std::to_string(ended) + " is running"},
      {"tidemark://focus?pid=" + self,
       "process " + self + " is not claude, codex, cursor, gemini or copilot"},
  };
  for (const Case& c : cases) {
    RunResult r = testing::run({tidemark(), "focus", c.link}, bareSession(dir));
    EXPECT_EQ(r.status, 1) << c.link;
    EXPECT_EQ(r.err, "tidemark focus: " + c.error + "\n") << c.link;
    EXPECT_EQ(r.out, "");
  }

  RunResult none = testing::run({tidemark(), "focus"}, bareSession(dir));
  EXPECT_EQ(none.status, 2);
}

// A conversation of another machine with no terminal here running ssh to its host: its pid is
// never looked up here (this test's own pid would be refused as no agent); the notification says
// where it runs, as the snapshot knows it (its pane and folder there when its reading gave them).
TEST(FocusCommand, AConversationOfAnotherMachineIsSaidWhereItRuns) {
  TempDir dir;
  const std::string self = std::to_string(getpid());
  const std::string link = "tidemark://focus?pid=" + self + "&host=devbox";
  RunResult unknown = testing::run({tidemark(), "focus", link}, bareSession(dir));
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "tidemark focus: It runs on devbox. The last reading of devbox does not list it. (No "
            "notification could be shown.)\n");

  const Conversation older{.agent = Agent::claude,
                           .id = "s1",
                           .name = "Port",
                           .project = "app",
                           .pid = getpid(),
                           .host = "devbox"};
  Conversation placed = older;
  placed.folder = "~/src/app";
  placed.tmux = ConversationPane{"/tmp/tmux-1000/default", "%3", "work:1.1"};
  for (const auto& [c, where] :
       {std::pair{older, "Claude runs on devbox, in app"},
        std::pair{placed, "Claude runs on devbox, in tmux pane work:1.1, in ~/src/app"}}) {
    Snapshot s;
    s.readAt = currentDate();
    s.conversations = {c};
    ASSERT_FALSE(SnapshotStore(dir / ".local/state/tidemark").write(s));
    RunResult known = testing::run({tidemark(), "focus", link}, bareSession(dir));
    EXPECT_EQ(known.status, 1);
    EXPECT_EQ(known.err, "tidemark focus: " + std::string(where) +
                             ". No terminal here runs ssh to devbox. (No notification could be "
                             "shown.)\n");
  }
  EXPECT_EQ(testing::run({tidemark(), "focus", "tidemark://focus?pid=1&host=-oProxyCommand=x"},
                         bareSession(dir))
                .err,
            "tidemark focus: refused \"tidemark://focus?pid=1&host=-oProxyCommand=x\": the link "
            "names no host\n");
}

TEST(FocusCommand, SelectsThePaneOfAPrivateTmuxServerAndSaysWhereItRuns) {
  TempDir dir;
  const std::filesystem::path codex = testing::sleepNamed(dir / "bin", "codex");
  const std::filesystem::path project = dir / "driftnote";
  std::filesystem::create_directories(project);
  testing::writeCodexRollout(dir / ".codex", project);
  testing::TmuxServer server(dir / "tmux", "focus-e2e");
  // Window 1's second pane runs a shell that runs the agent; window 0 is the current one.
  ASSERT_EQ(
      server.tmux({"new-session", "-d", "-s", "work", "-x", "80", "-y", "24", "sleep 300"}).status,
      0);
  ASSERT_EQ(server.tmux({"new-window", "-t", "work:1", "sleep 300"}).status, 0);
  ASSERT_EQ(server
                .tmux({"split-window", "-t", "work:1", "-c", project.string(),
                       codex.string() + " 300; true"})
                .status,
            0);
  ASSERT_EQ(server.tmux({"select-pane", "-t", "work:1.0"}).status, 0);
  ASSERT_EQ(server.tmux({"select-window", "-t", "work:0"}).status, 0);
  const int64_t agent = pidRunning(codex);
  ASSERT_GT(agent, 0);

  std::map<std::string, std::string> session = bareSession(dir);
  RunResult r =
      testing::run({tidemark(), "focus", "tidemark://focus?pid=" + std::to_string(agent)}, session);
  // No terminal shows the server, so nothing came to the front: it says where the agent runs.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tidemark focus: Codex runs in tmux session “work”, window 1, pane 1, in ~/driftnote. "
            "Tidemark cannot bring it to the front on this desktop. (No notification could be "
            "shown.)\n");
  EXPECT_EQ(
      server.tmux({"display-message", "-p", "-t", "work", "#{window_index}.#{pane_index}"}).out,
      "1.1\n");
}

TEST(FocusCommand, InstallMakesItTheDesktopsHandlerOfTheLinksAndUninstallTakesItBack) {
  TempDir dir;
  testing::writeFile(dir / "config/mimeapps.list",
                     "[Default Applications]\ntext/html=ff.desktop\n");
  // No systemctl on the path: no service manager is asked, the files are written all the same.
  std::map<std::string, std::string> session = {{"HOME", dir.path().string()},
                                                {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                {"XDG_DATA_HOME", (dir / "data").string()},
                                                {"PATH", (dir / "no-programs").string()}};
  RunResult installed = testing::run({tidemark(), "install"}, session);
  ASSERT_EQ(installed.status, 0) << installed.err;
  const std::filesystem::path entry = dir / "data/applications/tidemark-focus.desktop";
  EXPECT_NE(installed.out.find("wrote " + entry.string() +
                               " and made it the default handler of tidemark:// links in " +
                               (dir / "config/mimeapps.list").string() + "\n"),
            std::string::npos)
      << installed.out;
  EXPECT_NE(testing::readFile(entry).find("\nExec=" + tidemark() + " focus %u\n"),
            std::string::npos);

  session.erase("PATH");
  session["XDG_DATA_DIRS"] = (dir / "none").string();
  session["XDG_CONFIG_DIRS"] = (dir / "none").string();
  RunResult asked = testing::run({"/usr/bin/gio", "mime", "x-scheme-handler/tidemark"}, session);
  EXPECT_NE(asked.out.find("Default application for “x-scheme-handler/tidemark”: "
                           "tidemark-focus.desktop"),
            std::string::npos)
      << asked.out << asked.err;

  session["PATH"] = (dir / "no-programs").string();
  RunResult removed = testing::run({tidemark(), "uninstall"}, session);
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(testing::readFile(dir / "config/mimeapps.list"),
            "[Default Applications]\ntext/html=ff.desktop\n");
}

}  // namespace
}  // namespace tidemark
