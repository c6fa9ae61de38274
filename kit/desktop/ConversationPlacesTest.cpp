#include <gtest/gtest.h>
#include <unistd.h>

#include "kit/desktop/ConversationPlaces.hpp"
#include "kit/process/ProcessTree.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TmuxServer.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pid of the process running `program`, once there is one.
int64_t pidRunning(const fs::path& program) {
  int64_t pid = -1;
  testing::eventually([&] {
    std::vector<RunningProcess> found = ProcessTree::processesWhosePathContains(program.string());
    if (!found.empty()) pid = found.front().pid;
    return pid > 0;
  });
  return pid;
}

// An agent in window 1, pane 1 of a private tmux server ("wörk"), another outside tmux, and one of
// another machine: each of this machine's gets its folder and pane, the other's stays as it came.
TEST(ConversationPlaces, EachConversationOfThisMachineGetsItsFolderAndItsPane) {
  testing::TempDir dir;
  fs::create_directories(dir / "src/app");
  const fs::path claude = testing::sleepNamed(dir / "bin", "claude");
  testing::TmuxServer server(dir / "tmux", "places");
  testing::ScopedVariable folder("TMUX_TMPDIR", (dir / "tmux").c_str());
  ASSERT_EQ(
      server.tmux({"new-session", "-d", "-s", "wörk", "-x", "80", "-y", "24", "sleep 300"}).status,
      0);
  ASSERT_EQ(server.tmux({"new-window", "-t", "wörk:1", "sleep 300"}).status, 0);
  ASSERT_EQ(server
                .tmux({"split-window", "-t", "wörk:1", "-c", (dir / "src/app").string(),
                       claude.string() + " 300; true"})
                .status,
            0);
  const int64_t inTmux = pidRunning(claude);
  ASSERT_GT(inTmux, 0);
  const std::string id = server.tmux({"display-message", "-p", "-t", "wörk:1.1", "#{pane_id}"}).out;
  testing::Child outside({"/bin/sleep", "60"}, dir / "src");

  const Conversation elsewhere{.pid = inTmux, .host = "devbox", .folder = "~/x"};
  std::vector<Conversation> conversations = {{.pid = inTmux}, {.pid = outside.pid()}, elsewhere};
  // As over SSH or in a service, without a UTF-8 locale: tmux would write "_" for its format's
  // tabs and for "ö".
  testing::ScopedVariable locale("LC_ALL", "C");
  ConversationPlaces places(dir.path());
  const auto start = ConversationPlaces::Clock::now();
  places.fill(conversations, start);
  const fs::path socket = dir / "tmux" / ("tmux-" + std::to_string(getuid())) / "places";
  EXPECT_EQ(conversations[0].folder, "~/src/app");
  EXPECT_EQ(conversations[0].tmux,
            (ConversationPane{socket.string(), id.substr(0, id.size() - 1), "wörk:1.1"}));
  EXPECT_EQ(conversations[1].folder, "~/src");
  EXPECT_EQ(conversations[1].tmux, std::nullopt);
  EXPECT_EQ(conversations[2], elsewhere);

  // A pane that moved is seen at the next look, a minute after the last: an agent at work is
  // read every second, and tmux is not asked each time.
  ASSERT_EQ(server.tmux({"move-window", "-s", "wörk:1", "-t", "wörk:4"}).status, 0);
  for (auto [after, name] : {std::pair{59s, "wörk:1.1"}, std::pair{60s, "wörk:4.1"}}) {
    places.fill(conversations, start + after);
    ASSERT_TRUE(conversations[0].tmux);
    EXPECT_EQ(conversations[0].tmux->name, name);
  }
}

}  // namespace
}  // namespace tidemark
