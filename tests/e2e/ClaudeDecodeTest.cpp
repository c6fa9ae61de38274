// tidemark decode claude-usage and claude-transcript on Claude Code's own file shapes.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::run;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}
std::string fixture(const std::string& name) {
  return (testing::sourceDir() / "tests/fixtures/claude" / name).string();
}

TEST(ClaudeDecode, UsagePrintsTheLimitsAndCreditsOfTheDocument) {
  auto result = run({tidemark(), "decode", "claude-usage", fixture("usage.json")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(
      result.out,
      R"({"limits":[)"
      R"({"agent":"claude","title":"5h","percentUsed":42,"resetsAt":"2025-06-01T15:00:00Z","windowLength":18000},)"
      R"({"agent":"claude","title":"Weekly · all models","percentUsed":7.5,"windowLength":604800},)"
      R"({"agent":"claude","title":"Weekly · Opus","percentUsed":12,"resetsAt":"2025-06-05T10:00:00Z","windowLength":604800},)"
      R"({"agent":"claude","title":"Weekly · Sonnet","percentUsed":3,"resetsAt":"2025-06-05T10:00:00Z","windowLength":604800},)"
      R"({"agent":"claude","title":"Extra usage","percentUsed":25},)"
      R"({"agent":"claude","title":"Credits","percentUsed":25}],)"
      R"("credits":{"balance":12.5,"currency":"USD","isUnlimited":false}})"
      "\n");
}

TEST(ClaudeDecode, TranscriptPrintsTheContextUseOfItsTail) {
  auto result = run({tidemark(), "decode", "claude-transcript", fixture("transcript.jsonl")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, R"({"tokens":152010,"model":"Opus 4.1","effort":"high",)"
                        R"("branch":"main","lastSaid":"Next run the tests again"})"
                        "\n");
}

TEST(ClaudeDecode, DocumentsThatGiveNothingAreExplained) {
  testing::TempDir dir;
  testing::writeFile(dir / "wrong.json", R"({"five_hour": {"utilization": "42"}})");
  testing::writeFile(dir / "silent.jsonl", R"({"type":"summary","summary":"s"})"
                                           "\n");
  struct Case {
    std::string kind, file, err;
  };
  const std::vector<Case> cases = {
      {"claude-usage", (dir / "wrong.json").string(),
       "tidemark decode: " + (dir / "wrong.json").string() +
           " is not a Claude Code usage document\n"},
      {"claude-transcript", (dir / "silent.jsonl").string(),
       "tidemark decode: no usage in the last 4 MiB of " + (dir / "silent.jsonl").string() + "\n"},
      {"claude-usage", (dir / "missing").string(),
       "tidemark decode: cannot read " + (dir / "missing").string() + "\n"},
      {"claude-usage", dir.path().string(),
       "tidemark decode: cannot read " + dir.path().string() + "\n"},
  };
  for (const Case& c : cases) {
    auto result = run({tidemark(), "decode", c.kind, c.file});
    EXPECT_EQ(result.status, 1) << c.kind;
    EXPECT_EQ(result.out, "") << c.kind;
    EXPECT_EQ(result.err, c.err) << c.kind;
  }
}

}  // namespace
}  // namespace tidemark
