// tidemark refresh, run as a user runs it: a home with the agents' local files and sign-ins,
// a local HTTPS server standing in for the account hosts, and a shared folder to write to.
#include <gtest/gtest.h>

#include <chrono>

#include "kit/store/SnapshotStore.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/SignInHome.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::HttpsServer;
using testing::inAnHour;
using testing::run;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

struct Machine {
  HttpsServer server;
  testing::TempDir home, cache, group, noTools;
  testing::SignIns signIns = testing::writeSignIns(home.path(), inAnHour());

  Machine() {
    // What the agents left on disk: Claude's usage cache and a Codex rollout, both with a
    // five-hour window.
    testing::writeFile(home / ".claude" / "cache" / "usage.json",
                       R"({"five_hour":{"utilization":10,"resets_at":"2099-01-01T00:00:00Z"}})");
    testing::writeFile(
        home / ".codex" / "sessions" / "2026" / "12" / "21" / "rollout-2026-12-21T08-00-00-a.jsonl",
        R"({"timestamp":"2026-12-21T08:00:00.000Z","type":"event_msg","payload":{"type":"token_count",)"
        R"("info":null,"rate_limits":{"primary":{"used_percent":33,"window_minutes":300}}}})"
        "\n");
  }

  testing::RunResult tidemark(std::vector<std::string> args,
                              std::map<std::string, std::string> extra = {}) const {
    std::map<std::string, std::string> env = {
        {"SSL_CERT_FILE", server.caFile().string()},
        {"CURL_CA_BUNDLE", ""},
        {"XDG_CACHE_HOME", cache.path().string()},
        {"PATH", noTools.path().string()},
        {"TIDEMARK_CLAUDE_API_BASE", server.baseUrl() + "/anthropic"},
        {"TIDEMARK_CHATGPT_BASE", server.baseUrl() + "/chatgpt"},
        {"TIDEMARK_CURSOR_BASE", server.baseUrl() + "/cursor"},
        {"TIDEMARK_GEMINI_BASE", server.baseUrl() + "/gemini"}};
    for (auto& [k, v] : extra) env[k] = v;
    args.insert(args.begin(), tidemark::tidemark());
    return run(args, env);
  }
  std::optional<Snapshot> written() const { return SnapshotStore(group.path()).read(); }
};

std::vector<std::pair<std::string, double>> windows(const Snapshot& s, Agent agent) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& l : s.limitsFor(agent)) out.emplace_back(l.title, l.percentUsed);
  return out;
}

TEST(RefreshCommand, AGoodFetchReplacesTheLocalWindowsAndAFailedOneKeepsThem) {
  Machine m;
  m.server.answer(
      "/anthropic/api/oauth/usage",
      {200, {}, R"({"five_hour":{"utilization":80,"resets_at":"2099-01-01T00:00:00Z"}})"});
  m.server.answer("/chatgpt/backend-api/wham/usage", {429, {}, ""});
  m.server.answer("/cursor/api/usage-summary",
                  {200, {}, R"({"membershipType":"pro","isUnlimited":true})"});
  m.server.answer("/gemini/v1internal:loadCodeAssist", {500, {}, ""});

  auto result =
      m.tidemark({"refresh", "--home", m.home.path().string(), "--dir", m.group.path().string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Claude: 1 window from the account, 0 conversations\n"
            "Codex: 1 window from local files, 0 conversations; account: asked too often\n"
            "Cursor: 0 windows from the account, 0 conversations\n"
            "Gemini: 0 windows from local files, 0 conversations; account: no answer (500)\n"
            "Copilot: 0 windows from local files, 0 conversations; account: not installed\n"
            "wrote the snapshot to " +
                (m.group / "snapshot.json").string() + "\n");
  for (const auto& secret : {m.signIns.claudeToken, m.signIns.codexToken, m.signIns.cursorToken}) {
    EXPECT_EQ(result.out.find(secret), std::string::npos);
    EXPECT_EQ(result.err.find(secret), std::string::npos);
  }

  auto snapshot = m.written();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(windows(*snapshot, Agent::claude),
            (std::vector<std::pair<std::string, double>>{{"5h", 80}}));
  EXPECT_EQ(windows(*snapshot, Agent::codex),
            (std::vector<std::pair<std::string, double>>{{"5h", 33}}));
  EXPECT_EQ(snapshot->limits.front().agent, Agent::claude);  // agents keep their order
  EXPECT_EQ(snapshot->identities.at(Agent::claude).plan, "Max 20x");
  EXPECT_TRUE(snapshot->credits.at(Agent::cursor).isUnlimited);
  EXPECT_EQ(snapshot->accounts.at(Agent::claude).problem, std::nullopt);
  EXPECT_EQ(snapshot->accounts.at(Agent::codex).problem, "asked too often");
  for (Agent agent : allAgents) EXPECT_EQ(snapshot->accounts.at(agent).fetchedAt.has_value(), true);

  // What was written is what the widget's side reads back.
  auto shown =
      m.tidemark({"show", "--dir", m.group.path().string()}, {{"TZ", "UTC"}, {"LC_ALL", "C"}});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("80%"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("33%"), std::string::npos) << shown.out;
}

TEST(RefreshCommand, AGoodReadingWithoutWindowsKeepsTheLocalOnes) {
  Machine m;
  // An answer that does not decode: the reading holds only the sign-in's plan.
  m.server.answer("/anthropic/api/oauth/usage", {200, {}, "<html>moved</html>"});
  auto result = m.tidemark({"refresh", "--agents", "claude", "--home", m.home.path().string(),
                            "--dir", m.group.path().string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("Claude: 1 window from local files, 0 conversations\nwrote "))
      << result.out;
  auto snapshot = m.written();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(windows(*snapshot, Agent::claude),
            (std::vector<std::pair<std::string, double>>{{"5h", 10}}));
  EXPECT_EQ(snapshot->identities.at(Agent::claude).plan, "Max 20x");
  EXPECT_EQ(snapshot->accounts.at(Agent::claude).problem, std::nullopt);
}

TEST(RefreshCommand, WithoutFetchingOnlyTheLocalRead) {
  Machine m;
  auto result = m.tidemark({"refresh", "--no-fetch", "--agents", "codex", "--home",
                            m.home.path().string(), "--dir", m.group.path().string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("Codex: 1 window from local files, 0 conversations\nwrote "))
      << result.out;
  EXPECT_TRUE(m.server.requests().empty());
  auto snapshot = m.written();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_TRUE(snapshot->accounts.empty());
  EXPECT_EQ(windows(*snapshot, Agent::codex),
            (std::vector<std::pair<std::string, double>>{{"5h", 33}}));
}

TEST(RefreshCommand, FailuresAreExplained) {
  Machine m;
  auto noFolder = m.tidemark(
      {"refresh", "--home", (m.home / "missing").string(), "--dir", m.group.path().string()});
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_EQ(noFolder.err, "tidemark refresh: no folder " + (m.home / "missing").string() + "\n");
  testing::writeFile(m.group / "file", "");
  auto unwritable = m.tidemark({"refresh", "--no-fetch", "--home", m.home.path().string(), "--dir",
                                (m.group / "file").string()});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "tidemark: not using " + (m.group / "file").string() +
                                " as the state folder: not a folder\n");
  EXPECT_EQ(m.tidemark({"refresh", "--no-fetch", "--agents", "nano"}).status, 2);
}

}  // namespace
}  // namespace tidemark
