#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/cli/Options.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark::cli {
namespace {

using ::testing::HasSubstr;

int runNothing(const Args&) {
  return ok;
}

const Command& probe() {
  static const Command command{
      "probe", "", "", {dirOption(), homeOption(), nowOption(), agentsOption()}, runNothing};
  return command;
}

Args parsed(const std::vector<std::string>& words) {
  auto args = probe().parse(words);
  EXPECT_TRUE(args);
  return args.value_or(Args{});
}

TEST(Options, AgentsAreAnyOfTheCatalogueInItsOrderEachOnce) {
  const std::vector<Agent> every(allAgents.begin(), allAgents.end());
  EXPECT_EQ(agentsFrom(parsed({}), "tidemark probe"), every);
  for (Agent agent : allAgents) {
    EXPECT_EQ(agentsFrom(parsed({"--agents", std::string(rawValue(agent))}), "tidemark probe"),
              std::vector<Agent>{agent});
    EXPECT_THAT(agentsOption().help, HasSubstr(std::string(rawValue(agent))));
  }
  struct Case {
    std::vector<std::string> words;
    std::vector<Agent> agents;
  } cases[] = {
      {{"--agents", "cursor,claude"}, {Agent::claude, Agent::cursor}},
      {{"--agents", "codex", "--agents", "claude,codex"}, {Agent::claude, Agent::codex}},
      {{"--agents", ",claude,,"}, {Agent::claude}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(agentsFrom(parsed(c.words), "tidemark probe"), c.agents) << c.words[1];
}

TEST(Options, TheGivenPresentAndHomeAreTaken) {
  testing::TempDir home;
  auto now = nowFrom(parsed({"--now", "2026-12-20T11:09:36Z"}), "tidemark probe");
  EXPECT_EQ(now, ISODate::parse("2026-12-20T11:09:36Z"));
  auto clock = nowFrom(parsed({}), "tidemark probe");
  ASSERT_TRUE(clock);
  EXPECT_LT(std::chrono::abs(*clock - currentDate()), Seconds(60));
  EXPECT_EQ(homeFrom(parsed({"--home", home.path().string()}), "tidemark probe"), home.path());
}

TEST(Options, TheStateFolderIsTheGivenOneElseTheSharedContainer) {
  testing::TempDir places;
  testing::ScopedVariable container("TIDEMARK_GROUP_CONTAINER", (places / "group").c_str());
  EXPECT_EQ(statePath(parsed({})), places / "group");
  EXPECT_EQ(statePath(parsed({"--dir", (places / "given").string()})), places / "given");
  EXPECT_EQ(stateFolder(parsed({"--dir", places.path().string()}), "tidemark probe"),
            places.path());

  testing::writeFile(places / "file", "");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(stateFolder(parsed({"--dir", (places / "file").string()}), "tidemark probe"));
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "tidemark: not using " + (places / "file").string() + " as the state folder: not a folder\n");
}

// A refused value is named back after the command, printable: an escape sequence in it cannot
// reach the terminal.
TEST(Options, ARefusedValueIsNamedBackPrintable) {
  testing::TempDir dir;
  const std::string hostile = "x\x1b[2J";
  testing::writeFile(dir / "file", "");
  struct Case {
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {{"--now", "yesterday"},
       "tidemark probe: --now takes an ISO 8601 date-time such as 2026-12-20T11:09:36Z, not "
       "yesterday\n"},
      {{"--now", hostile},
       "tidemark probe: --now takes an ISO 8601 date-time such as 2026-12-20T11:09:36Z, not "
       "x\uFFFD[2J\n"},
      {{"--home", (dir / "missing").string()},
       "tidemark probe: no folder " + (dir / "missing").string() + "\n"},
      {{"--home", (dir / "file").string()},
       "tidemark probe: no folder " + (dir / "file").string() + "\n"},
      {{"--home", (dir / hostile).string()},
       "tidemark probe: no folder " + dir.path().string() + "/x\uFFFD[2J\n"},
      {{"--agents", "claude," + hostile},
       "tidemark probe: unknown agent x\uFFFD[2J (the agents are "},
      {{"--agents", ",,"}, "tidemark probe: --agents names no agent\n"},
  };
  for (const Case& c : cases) {
    const Args args = parsed(c.words);
    ::testing::internal::CaptureStderr();
    // The parses of the options not given take their defaults and say nothing.
    const bool taken = nowFrom(args, "tidemark probe") && homeFrom(args, "tidemark probe") &&
                       agentsFrom(args, "tidemark probe");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(taken) << c.words[1];
    EXPECT_TRUE(said.starts_with(c.said)) << said;
  }
}

TEST(Options, AnUnknownAgentIsAnsweredWithEveryAgentOfTheCatalogue) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(agentsFrom(parsed({"--agents", "nope"}), "tidemark probe"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(said, HasSubstr("unknown agent nope (the agents are "));
  for (Agent agent : allAgents) EXPECT_THAT(said, HasSubstr(std::string(rawValue(agent))));
  EXPECT_TRUE(said.ends_with(std::string(rawValue(allAgents[allAgents.size() - 1])) + ")\n"))
      << said;
}

}  // namespace
}  // namespace tidemark::cli
