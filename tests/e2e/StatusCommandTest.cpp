// tidemark status (once and --watch) and tidemark decode status, run as a user runs them
// against a local HTTPS server standing in for the three status sites.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "kit/status/ServiceStatusJson.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/StatusSites.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using namespace std::chrono_literals;

using testing::HttpsServer;
using testing::ReceivedRequest;
using testing::run;
using testing::ServerAnswer;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

std::string page(const std::string& indicator, const std::string& component,
                 const std::string& level, const std::string& incidents = "[]") {
  return R"({"page":{"updated_at":"2026-12-21T08:52:00Z"},"status":{"indicator":")" + indicator +
         R"(","description":"About the page"},"components":[{"id":"c1","name":")" + component +
         R"(","status":")" + level + R"(","position":1}],"incidents":)" + incidents + "}";
}

const std::string codexIncident =
    R"([{"id":"9xz4","name":"Elevated errors for **multiple** models","impact":"major",)"
    R"("started_at":"2026-12-21T08:38:00Z","shortlink":"https://stspg.io/9xz4"}])";

std::string summaryPath(const std::string& agent) {
  return "/" + agent + "/api/v2/summary.json";
}

// The environment that points the tool at `server` and keeps its cache in `cache`.
std::map<std::string, std::string> pointedAt(const HttpsServer& server,
                                             const std::filesystem::path& cache) {
  std::map<std::string, std::string> env = {{"SSL_CERT_FILE", server.caFile().string()},
                                            {"CURL_CA_BUNDLE", ""},
                                            {"XDG_CACHE_HOME", cache.string()}};
  env.merge(testing::statusSitesUnder(server.baseUrl() + "/"));
  return env;
}

TEST(StatusCommand, PrintsEachAgentsLevelDetailAndIncidentsFetchedAtOnce) {
  HttpsServer server;
  testing::TempDir cache;
  server.answer(
      summaryPath("claude"),
      {.status = 200, .body = page("none", "Claude Code", "operational"), .holdUntilOpen = 5});
  server.answer(summaryPath("codex"),
                {.status = 200,
                 .body = page("major", "Codex API", "partial_outage", codexIncident),
                 .holdUntilOpen = 5});
  server.answer(summaryPath("cursor"), {.status = 429, .body = "slow down", .holdUntilOpen = 5});
  server.answer(
      summaryPath("copilot"),
      {.status = 200, .body = page("none", "Copilot", "operational"), .holdUntilOpen = 5});
  server.answer("/gemini/incidents.json", {.status = 200, .body = "[]", .holdUntilOpen = 5});

  auto result = run({tidemark(), "status"}, pointedAt(server, cache.path()));
  EXPECT_EQ(result.status, 1);
  // Each agent as its page answered, in whichever order they came.
  const std::string claude = "Claude: Operational\n";
  const std::string codex =
      "Codex: Partial outage (Codex API)\n"
      "  Elevated errors for multiple models  https://stspg.io/9xz4\n";
  const std::string gemini = "Gemini: Operational\n";
  const std::string copilot = "Copilot: Operational\n";
  for (const std::string& block : {claude, codex, gemini, copilot})
    EXPECT_NE(result.out.find(block), std::string::npos) << result.out;
  EXPECT_EQ(result.out.size(), claude.size() + codex.size() + gemini.size() + copilot.size())
      << result.out;
  EXPECT_EQ(result.err, "tidemark status: Cursor: no answer (429)\n");
  EXPECT_EQ(server.mostOpenAtOnce(), 5);
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("User-Agent"), "Tidemark (Linux)");
    EXPECT_EQ(r.header("If-None-Match"), std::nullopt);
  }
}

TEST(StatusCommand, SendsTheKeptTagAndShowsTheKeptStatusWhenUnchanged) {
  HttpsServer server;
  testing::TempDir cache;
  server.handle(summaryPath("codex"), [](const ReceivedRequest& r) {
    if (r.header("If-None-Match") == "W/\"v7\"") return ServerAnswer{304, {}, ""};
    return ServerAnswer{200, {{"etag", "W/\"v7\""}}, page("major", "Codex API", "partial_outage")};
  });
  auto env = pointedAt(server, cache.path());

  auto first = run({tidemark(), "status", "--agents", "codex"}, env);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(std::filesystem::exists(cache / "tidemark" / "status-codex.json"));

  auto second = run({tidemark(), "status", "--agents=codex", "--json"}, env);
  ASSERT_EQ(second.status, 0) << second.err;
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("If-None-Match"), std::nullopt);
  EXPECT_EQ(seen[1].header("If-None-Match"), "W/\"v7\"");
  EXPECT_NE(second.out.find(R"("unchanged":true)"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find(R"("level":"partial")"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.substr(0, 19), R"({"codex":{"status":)");
  auto kept = testing::readFile(cache / "tidemark" / "status-codex.json");
  EXPECT_NE(kept.find(R"("etag":"W/\"v7\"")"), std::string::npos) << kept;

  auto third = run({tidemark(), "status", "--agents", "codex"}, env);
  EXPECT_EQ(third.out, "Codex: Partial outage (Codex API)\n");
}

TEST(StatusCommand, RefusesAStatusSiteThatIsNotHttps) {
  HttpsServer server;
  testing::TempDir cache;
  auto env = pointedAt(server, cache.path());
  env["TIDEMARK_STATUS_CODEX"] = "http://127.0.0.1:" + std::to_string(server.port()) + "/codex/";
  auto result = run({tidemark(), "status"}, env);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "tidemark status: TIDEMARK_STATUS_CODEX must be an https address "
            "(https://host/...), not \"" +
                env["TIDEMARK_STATUS_CODEX"] + "\"\n");
  EXPECT_TRUE(server.requests().empty());
}

TEST(StatusCommand, WatchPrintsOneLinePerAgreedChange) {
  HttpsServer server;
  testing::TempDir cache;
  // The readings in turn: up, down, down (went down), up, offline-like 500, up (came back).
  const std::vector<std::string> levels = {
      "operational", "partial_outage", "partial_outage", "operational", "", "operational"};
  auto count = std::make_shared<std::atomic<size_t>>(0);
  server.handle(summaryPath("codex"), [=](const ReceivedRequest&) {
    const std::string& level = levels[std::min(count->fetch_add(1), levels.size() - 1)];
    if (level.empty()) return ServerAnswer{500, {}, ""};
    return ServerAnswer{200, {}, page("none", "Codex API", level)};
  });
  auto result = run({tidemark(), "status", "--agents", "codex", "--watch", "--interval", "0.05",
                     "--readings", "6"},
                    pointedAt(server, cache.path()));
  EXPECT_EQ(result.status, 0) << result.err;
  // Each line stamped with the time of day; the first reading once, then only the changes.
  const std::string at = "[0-9]{2}:[0-9]{2}:[0-9]{2}  ";
  EXPECT_TRUE(std::regex_match(result.out, std::regex(at + "Codex: Operational\n" + at +
                                                      "Codex: went down \\(Partial outage\\)\n" +
                                                      at + "Codex: came back\n")))
      << result.out;
  EXPECT_TRUE(std::regex_match(result.err, std::regex(at + "Codex: no answer \\(500\\)\n")))
      << result.err;
  EXPECT_EQ(server.requests().size(), 6u);
}

// Runs `argv` with its standard output on a pipe and gives the first line that `wanted` accepts
// (or the empty text when the output ends first); the child is reaped.
template <class Wanted>
std::string firstLineThat(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, Wanted&& wanted) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out, found;
  char buffer[4096];
  for (ssize_t n; found.empty() && (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, n);
    for (size_t end; found.empty() && (end = out.find('\n')) != std::string::npos;
         out.erase(0, end + 1))
      if (wanted(out.substr(0, end))) found = out.substr(0, end);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return found;
}

TEST(StatusCommand, EachAgentIsPrintedAsItsPageAnswers) {
  HttpsServer server;
  testing::TempDir cache;
  // Claude's page answers only once Codex's line has been read from the tool's output (or after
  // 8 s): a tool that waited for the slowest page would print nothing before it.
  auto codexSeen = std::make_shared<std::atomic<bool>>(false);
  auto claudeSawCodex = std::make_shared<std::atomic<bool>>(false);
  server.handle(summaryPath("claude"), [=](const ReceivedRequest&) {
    for (int i = 0; i < 800 && !*codexSeen; ++i) std::this_thread::sleep_for(10ms);
    *claudeSawCodex = codexSeen->load();
    return ServerAnswer{200, {}, page("none", "Claude Code", "operational")};
  });
  server.answer(summaryPath("codex"), {200, {}, page("none", "Codex API", "operational")});
  const std::string line =
      firstLineThat({tidemark(), "status", "--agents", "claude,codex"},
                    pointedAt(server, cache.path()), [&](const std::string& l) {
                      if (l.starts_with("Codex:")) *codexSeen = true;
                      return l.starts_with("Claude:");
                    });
  EXPECT_EQ(line, "Claude: Operational");
  EXPECT_TRUE(*claudeSawCodex) << "Codex's line came only after Claude's page answered";
}

TEST(StatusCommand, UsageErrors) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"status", "--interval", "5"},
           {"status", "--watch", "--interval", "0"},
           {"status", "--watch", "--interval", "soon"},
           {"status", "--watch", "--readings", "1.5"},
           {"status", "--watch", "--readings", "1e30"},
           {"status", "--watch", "--json"},
           {"status", "--agents", "codex,nano"},
           {"status", "--agents", ","},
           {"status", "extra"},
           {"decode", "status"},
           {"decode", "nonsense", "file"},
           {"decode", "status", "file"},
           {"decode", "status", "file", "--agent", "nano"},
           {"decode", "status", "file", "--agent", "codex", "--now", "yesterday"}}) {
    std::vector<std::string> argv = {tidemark()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = run(argv);
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(args) << result.err;
    EXPECT_FALSE(result.err.empty()) << ::testing::PrintToString(args);
  }
  auto help = run({tidemark(), "status", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--interval SECONDS"), std::string::npos);
}

TEST(DecodeStatus, PrintsTheServiceStatusOfOneSummary) {
  testing::TempDir tmp;
  testing::writeFile(tmp / "summary.json",
                     page("major", "Codex API", "partial_outage", codexIncident));
  auto result = run({tidemark(), "decode", "status", (tmp / "summary.json").string(), "--agent",
                     "codex", "--now", "2026-12-21T09:00:00Z"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(
      result.out,
      R"({"level":"partial","description":"About the page","components":[)"
      R"({"id":"c1","name":"Codex API","level":"partial","isWatched":true}],)"
      R"("incidents":[{"id":"9xz4","name":"Elevated errors for multiple models","impact":"partial",)"
      R"("startedAt":"2026-12-21T08:38:00Z","url":"https://stspg.io/9xz4"}],)"
      R"("updatedAt":"2026-12-21T08:52:00Z","checkedAt":"2026-12-21T09:00:00Z","isFallback":false})"
      "\n");
  // The same page for another agent watches nothing: the page's own level, as a fallback.
  auto claude = run({tidemark(), "decode", "status", (tmp / "summary.json").string(), "--agent",
                     "claude", "--now", "2026-12-21T09:00:00Z"});
  auto decoded = ServiceStatusJson::decode(claude.out);
  ASSERT_TRUE(decoded.has_value()) << claude.out;
  EXPECT_TRUE(decoded->isFallback);
  EXPECT_EQ(decoded->level, StatusLevel::partial);

  testing::writeFile(tmp / "page.html", "<html></html>");
  auto notSummary =
      run({tidemark(), "decode", "status", (tmp / "page.html").string(), "--agent", "codex"});
  EXPECT_EQ(notSummary.status, 1);
  EXPECT_EQ(notSummary.err,
            "tidemark decode: " + (tmp / "page.html").string() + " is not a status page summary\n");
  auto missing =
      run({tidemark(), "decode", "status", (tmp / "none.json").string(), "--agent", "codex"});
  EXPECT_EQ(missing.status, 1);
}

}  // namespace
}  // namespace tidemark
