#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kit/desktop/AgentProcess.hpp"
#include "kit/process/ProcessTree.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::Child;
using testing::sleepNamed;
using testing::TempDir;

// Waits until the child runs its own executable (not the test's fork any more).
void waitForExec(const Child& child, const std::filesystem::path& program) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ProcessTree::executablePath(child.pid()) != program.string() &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(AgentProcess, RecognisesTheAgentsAsTheReadersDo) {
  TempDir dir;
  const std::filesystem::path claudeFolder = dir / "claude-home";
  const std::filesystem::path codexFolder = dir / "codex-home";
  testing::writeCodexRollout(codexFolder, dir.path());
  struct Case {
    std::filesystem::path program;
    std::optional<Agent> agent;
  };
  const std::vector<Case> cases = {
      {sleepNamed(dir / "bin", "codex"), Agent::codex},
      {sleepNamed(dir / "usr/share/cursor", "cursor"), Agent::cursor},
      {sleepNamed(dir / "claude-bin", "claude"), Agent::claude},  // named by its session file
      {sleepNamed(dir / "bin", "codex-helper"), std::nullopt},
      {sleepNamed(dir / "bin", "claude"), std::nullopt},  // a session file names another pid
  };
  std::vector<std::unique_ptr<Child>> children;
  for (const Case& c : cases) {
    children.push_back(
        std::make_unique<Child>(std::vector<std::string>{c.program, "30"}, dir.path()));
    waitForExec(*children.back(), c.program);
  }
  testing::writeFile(claudeFolder / "sessions/one.json",
                     R"({"pid":)" + std::to_string(children[2]->pid()) + R"(,"sessionId":"s"})");

  for (size_t i = 0; i < cases.size(); ++i) {
    auto process = AgentProcess::of(children[i]->pid(), claudeFolder, codexFolder);
    if (!cases[i].agent) {
      ASSERT_FALSE(process) << cases[i].program;
      EXPECT_EQ(process.error(), "process " + std::to_string(children[i]->pid()) +
                                     " is not claude, codex, cursor, gemini or copilot");
      continue;
    }
    ASSERT_TRUE(process) << cases[i].program << ": " << process.error();
    EXPECT_EQ(process->agent, *cases[i].agent) << cases[i].program;
    EXPECT_EQ(process->folder, dir.path().string());
    ASSERT_GE(process->lineage.size(), 2u);
    EXPECT_EQ(process->lineage[0], children[i]->pid());
    EXPECT_EQ(process->lineage[1], getpid());
  }
}

// Copilot CLI is the copilot whose pid a running session's lock names, in the folder that
// COPILOT_HOME moves; another copilot is none.
TEST(AgentProcess, CopilotIsTheProcessThatHoldsARunningSessionsLock) {
  TempDir dir;
  testing::ScopedVariable folder("COPILOT_HOME", (dir / "copilot-home").c_str());
  const std::filesystem::path copilot = sleepNamed(dir / "bin", "copilot");
  Child live({copilot.string(), "30"}, dir.path());
  Child other({copilot.string(), "31"}, dir.path());
  waitForExec(live, copilot);
  waitForExec(other, copilot);
  const std::filesystem::path session = dir / "copilot-home/session-state/s1";
  testing::writeFile(session / "events.jsonl",
                     R"({"type":"session.start","data":{"context":{"cwd":"/w/tide"}}})"
                     "\n");
  testing::writeFile(session / ("inuse." + std::to_string(live.pid()) + ".lock"),
                     std::to_string(live.pid()));

  auto process = AgentProcess::of(live.pid());
  ASSERT_TRUE(process) << process.error();
  EXPECT_EQ(process->agent, Agent::copilot);
  EXPECT_FALSE(AgentProcess::of(other.pid()));
}

// A program named codex is Codex only by the reader's rule: a codex with a conversation of the
// Codex folder, not one of Codex's helpers, nor one with no rollout of its own.
TEST(AgentProcess, CodexIsTakenOnlyAsTheReaderTakesIt) {
  TempDir dir;
  const std::filesystem::path codexFolder = dir / "codex-home";
  const std::filesystem::path project = dir / "project", elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(project);
  std::filesystem::create_directories(elsewhere);
  testing::writeCodexRollout(codexFolder, project);
  const std::filesystem::path codex = sleepNamed(dir / "bin", "codex");
  Child agent({codex.string(), "30"}, project);
  Child noRollout({codex.string(), "30"}, elsewhere);
  Child helper({codex.string(), "31"}, project);
  for (const Child* child : {&agent, &noRollout, &helper}) waitForExec(*child, codex);
  testing::writeFile(codexFolder / "app-server-daemon/daemon.pid",
                     R"({"pid":)" + std::to_string(helper.pid()) + "}");

  auto taken = AgentProcess::of(agent.pid(), dir / "claude", codexFolder);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken->agent, Agent::codex);
  for (const Child* refused : {&noRollout, &helper}) {
    auto process = AgentProcess::of(refused->pid(), dir / "claude", codexFolder);
    ASSERT_FALSE(process) << refused->pid();
    EXPECT_EQ(process.error(), "process " + std::to_string(refused->pid()) +
                                   " is not claude, codex, cursor, gemini or copilot");
  }
}

TEST(AgentProcess, RefusesAProcessThatIsGoneOrAnotherUsers) {
  TempDir dir;
  const std::filesystem::path codex = sleepNamed(dir / "bin", "codex");
  int64_t ended;
  {
    Child child({codex.string(), "0"});
    ended = child.pid();
    child.wait();
  }
  auto gone = AgentProcess::of(ended, dir / "claude");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "no process " + std::to_string(ended) + " is running");

  if (getuid() != 0) GTEST_SKIP() << "only root can start a process of another user";
  // The user check comes before the agent check: any process of another user is refused.
  Child other(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sleep", "30"});
  waitForExec(other, "/usr/bin/sleep");
  auto foreign = AgentProcess::of(other.pid(), dir / "claude");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "process " + std::to_string(other.pid()) + " belongs to another user");
}

}  // namespace
}  // namespace tidemark
