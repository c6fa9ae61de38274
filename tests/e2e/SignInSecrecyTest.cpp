// No sign-in ever leaves the home: every command of both tools runs against a home whose every
// token (Claude Code's secret-store item and credentials file, Codex's auth file, Cursor's state
// database) carries one known marker, and against account hosts that echo the tokens back; the
// marker must turn up in no output, no log line and no file written outside the home, while the
// requests prove the tokens were found and sent.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/HttpsServer.hpp"
#include "tests/support/StatusSites.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::inAnHour;
namespace fs = std::filesystem;
using testing::base64url;
using testing::HttpsServer;
using testing::ReceivedRequest;
using testing::RunResult;
using testing::ServerAnswer;
using testing::TempDir;
using testing::writeFile;

// A marker of this home alone: tests that run at once each look for their own.
std::string newMarker() {
  static int made = 0;
  return "Zq7Secret" + std::to_string(::getpid()) + "x" + std::to_string(++made) + "Marker";
}

// A JSON Web Token with these claims whose signature holds the marker.
std::string markedToken(const std::string& marker, const std::string& claims,
                        const std::string& which) {
  return base64url(R"({"alg":"HS256"})") + "." + base64url(claims) + "." + marker + "-" + which;
}

struct MarkedHome {
  TempDir home, outside, tools;
  HttpsServer server;
  const std::string marker = newMarker();
  std::string keychainToken = "sk-ant-oat01-" + marker + "-keychain";
  std::string codexToken =
      markedToken(marker, R"({"exp":)" + std::to_string(inAnHour()) + "}", "codex");
  std::string cursorToken = markedToken(
      marker, R"({"sub":"auth0|user_)" + marker + R"(","exp":)" + std::to_string(inAnHour()) + "}",
      "cursor");
  std::string copilotToken = "gho_" + marker + "-copilot";

  MarkedHome() {
    for (const char* folder : {"cache", "state", "config", "runtime", "tmp", "group"})
      fs::create_directories(outside / folder);
    ::chmod((outside / "runtime").c_str(), 0700);
    writeSignIns();
    // The agents' own files, so that the local readers find something too.
    writeFile(home / ".claude/cache/usage.json", R"({"five_hour":{"utilization":42}})");
    writeFile(home / ".claude.json", R"({"oauthAccount":{"emailAddress":"me@example.com"}})");
  }

  void writeSignIns() {
    std::string claudeDocument =
        R"({"claudeAiOauth":{"accessToken":")" + keychainToken +
        R"(","refreshToken":"sk-ant-ort01-)" + marker + R"(","expiresAt":)" +
        std::to_string(inAnHour()) +
        R"(000,"subscriptionType":"max","rateLimitTier":"default_claude_max_20x"}})";
    // The secret store stands in through its command-line tool, the one thing that cannot run
    // here (it needs a desktop keyring).
    writeFile(tools / "secret-tool", "#!/bin/sh\nprintf '%s\\n' '" + claudeDocument + "'\n");
    fs::permissions(tools / "secret-tool", fs::perms::owner_all);
    writeFile(home / ".claude/.credentials.json",
              R"({"claudeAiOauth":{"accessToken":"sk-ant-oat01-)" + marker +
                  R"(-file","refreshToken":")" + marker +
                  R"(-file-refresh","subscriptionType":"pro"}})");
    writeFile(home / ".codex/auth.json",
              R"({"auth_mode":"chatgpt","OPENAI_API_KEY":"sk-)" + marker +
                  R"(-key","tokens":{)"
                  R"("access_token":")" +
                  codexToken + R"(","refresh_token":")" + marker +
                  R"(-codex-refresh","id_token":")" +
                  markedToken(marker, R"({"email":"me@example.com","name":"Me"})", "id") +
                  R"(","account_id":"acct-1"},"last_refresh":"2026-12-20T10:00:00Z"})");
    // Where `copilot login` leaves its token when no keyring answers.
    writeFile(home / ".copilot/config.json",
              "// This file is managed automatically.\n"
              R"({"authTokens":{"https://github.com:me":{"token":")" +
                  copilotToken +
                  R"("}},"lastLoggedInUser":{"host":"https://github.com","login":"me"}})");
    fs::path db = home / ".config/Cursor/User/globalStorage/state.vscdb";
    fs::create_directories(db.parent_path());
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    std::string sql =
        "create table ItemTable (key text unique, value blob);"
        "create table cursorDiskKV (key text unique, value blob);"
        "insert into ItemTable values ('cursorAuth/accessToken', '" +
        cursorToken +
        "'),"
        " ('cursorAuth/refreshToken', '" +
        marker +
        "-cursor-refresh'),"
        " ('cursorAuth/cachedEmail', 'me@example.com'), ('cursorAuth/stripeMembershipType', "
        "'pro');";
    ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
  }

  std::map<std::string, std::string> env() const {
    auto at = [&](const char* folder) { return (outside / folder).string(); };
    std::string base = server.baseUrl();
    std::map<std::string, std::string> env = {{"HOME", home.path().string()},
                                              {"PATH", tools.path().string()},
                                              {"XDG_CACHE_HOME", at("cache")},
                                              {"XDG_STATE_HOME", at("state")},
                                              {"XDG_CONFIG_HOME", at("config")},
                                              {"XDG_RUNTIME_DIR", at("runtime")},
                                              {"TMPDIR", at("tmp")},
                                              {"TIDEMARK_GROUP_CONTAINER", at("group")},
                                              {"TIDEMARK_LOG_STDERR", "1"},
                                              {"SSL_CERT_FILE", server.caFile().string()},
                                              {"CURL_CA_BUNDLE", ""},
                                              {"TIDEMARK_CLAUDE_API_BASE", base + "/anthropic"},
                                              {"TIDEMARK_CHATGPT_BASE", base + "/chatgpt"},
                                              {"TIDEMARK_CURSOR_BASE", base + "/cursor"},
                                              {"TIDEMARK_GITHUB_API_BASE", base + "/github"},
                                              {"TIDEMARK_GEMINI_BASE", base + "/gemini"}};
    env.merge(testing::statusSitesUnder(base + "/"));
    return env;
  }

  // Runs a command of `program` and checks that the marker is in neither of its outputs.
  RunResult run(const std::string& program, std::vector<std::string> args) const {
    std::string shown;
    for (const auto& a : args) shown += " " + a;
    args.insert(args.begin(), testing::builtProgram(program).string());
    RunResult r = testing::run(args, env());
    EXPECT_EQ(r.out.find(marker), std::string::npos) << program << shown << " printed\n" << r.out;
    EXPECT_EQ(r.err.find(marker), std::string::npos) << program << shown << " logged\n" << r.err;
    return r;
  }
  RunResult tidemark(std::vector<std::string> args) const {
    return run("apps/tidemark/tidemark", std::move(args));
  }

  // Every file under the outside folders, and every file the system's temporary folder got
  // since the home was made (a program may write there without asking TMPDIR): none may hold
  // the marker.
  void expectNothingWrittenOutsideHoldsTheMarker() const {
    auto expectNoMarker = [this](const fs::path& file) {
      EXPECT_EQ(testing::readFile(file).find(marker), std::string::npos) << file;
    };
    // The home and the stand-in secret store hold the tokens by design.
    auto isInside = [](const fs::path& file, const fs::path& folder) {
      return file.string().starts_with(folder.string() + "/");
    };
    for (const auto& entry : fs::recursive_directory_iterator(outside.path()))
      if (entry.is_regular_file()) expectNoMarker(entry.path());
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it("/tmp", fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      std::error_code ignored;
      if (isInside(it->path(), home.path()) || isInside(it->path(), tools.path())) continue;
      if (it->is_regular_file(ignored) && it->last_write_time(ignored) >= made &&
          it->file_size(ignored) < (64 << 20) && ::access(it->path().c_str(), R_OK) == 0)
        expectNoMarker(it->path());
    }
  }

  const fs::file_time_type made = fs::file_time_type::clock::now();
};

// The accounts answer as they do; the status pages say all is well.
void answerLikeTheAccounts(HttpsServer& server) {
  server.answer("/anthropic/api/oauth/usage",
                {.body = R"({"five_hour":{"utilization":46,"resets_at":"2099-06-15T18:00:00Z"}})"});
  server.answer("/chatgpt/backend-api/wham/usage",
                {.body = R"({"plan_type":"plus","rate_limit":{"primary_window":{"used_percent":12,)"
                         R"("limit_window_seconds":18000}}})"});
  server.answer("/cursor/api/usage-summary",
                {.body = R"({"membershipType":"pro","isUnlimited":true})"});
  server.answer("/github/copilot_internal/user",
                {.body = R"({"login":"me","copilot_plan":"individual","quota_snapshots":)"
                         R"({"premium_interactions":{"percent_remaining":80}}})"});
  for (const char* agent : {"claude", "codex", "cursor", "copilot"})
    server.answer(
        std::string("/") + agent + "/api/v2/summary.json",
        {.body = R"({"status":{"indicator":"none","description":"All Systems Operational"}})"});
  server.answer("/gemini/v1internal:loadCodeAssist",
                {.body = R"({"cloudaicompanionProject":"proj-1","currentTier":{"name":"Free"}})"});
  server.answer("/gemini/v1internal:retrieveUserQuota",
                {.body = R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.5}]})"});
  server.answer("/gemini/incidents.json", {.body = "[]"});
}

// Hosts that put whatever credential came with the request into their answer: in a header, in
// the body, as a refusal, an error and a good status with a body that is no usage document.
void echoTheCredentials(HttpsServer& server, int status) {
  auto echo = [status](const ReceivedRequest& r) {
    std::string credential = r.header("Authorization").value_or(r.header("Cookie").value_or(""));
    return ServerAnswer{.status = status,
                        .headers = {{"WWW-Authenticate", "Bearer realm=\"" + credential + "\""}},
                        .body = R"({"error":")" + credential + R"(","five_hour":{"utilization":")" +
                                credential + R"("}})"};
  };
  for (const char* path : {"/anthropic/api/oauth/usage", "/chatgpt/backend-api/wham/usage",
                           "/cursor/api/usage-summary", "/github/copilot_internal/user"})
    server.handle(path, echo);
}

std::vector<std::string> decodeKinds() {
  return {"claude-usage",  "codex-usage",   "cursor-usage",     "status",
          "codex-rollout", "codex-session", "claude-transcript"};
}

TEST(SignInSecrecy, NoTokenReachesAnyOutputLogOrFileOutsideTheHome) {
  MarkedHome m;
  answerLikeTheAccounts(m.server);
  const std::string home = m.home.path().string();
  const std::string group = (m.outside / "group").string();

  EXPECT_EQ(m.tidemark({"sample", "--dir", group}).status, 0);
  for (auto args :
       std::vector<std::vector<std::string>>{{"read", "--home", home},
                                             {"read", "--home", home, "--json"},
                                             {"read", "--home", home, "--write", "--dir", group}}) {
    RunResult r = m.tidemark(args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  RunResult fetched = m.tidemark({"fetch", "--home", home});
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_NE(fetched.out.find("Claude: Pro"), std::string::npos) << fetched.out;
  EXPECT_EQ(m.tidemark({"fetch", "--home", home, "--json"}).status, 0);
  EXPECT_EQ(m.tidemark({"refresh", "--home", home, "--dir", group}).status, 0);
  EXPECT_EQ(m.tidemark({"refresh", "--home", home, "--no-fetch", "--dir", group}).status, 0);
  EXPECT_EQ(m.tidemark({"show", "--dir", group}).status, 0);
  EXPECT_EQ(m.tidemark({"show", "--dir", group, "--json"}).status, 0);
  EXPECT_EQ(m.tidemark({"status"}).status, 0);
  EXPECT_EQ(m.tidemark({"status", "--json"}).status, 0);
  EXPECT_EQ(m.tidemark({"status", "--watch", "--interval", "0.1", "--readings", "2"}).status, 0);

  // The sign-in documents handed to every decoder, as a user might by mistake.
  for (const std::string& kind : decodeKinds())
    for (const char* file :
         {".claude/.credentials.json", ".codex/auth.json", ".copilot/config.json",
          ".config/Cursor/User/globalStorage/state.vscdb"})
      m.tidemark({"decode", kind, home + "/" + file, "--agent", "claude"});

  // The widget reads what refresh wrote, and logs its line.
  RunResult timeline = m.run("apps/tidemark-widget/tidemark-widget",
                             {"timeline", "--family", "medium", "--dir", group});
  EXPECT_EQ(timeline.status, 0) << timeline.err;
  m.run("apps/tidemark-widget/tidemark-widget",
        {"render", "--family", "large", "--dir", group, "-o", (m.outside / "tmp/w.svg").string()});
  m.run("apps/tidemark-widget/tidemark-widget", {"windows", "--dir", group, "--json"});

  // Without the credentials file Claude's sign-in comes from the secret store.
  fs::path file = m.home / ".claude/.credentials.json";
  std::string kept = testing::readFile(file);
  fs::remove(file);
  RunResult fromStore = m.tidemark({"fetch", "--agents", "claude", "--home", home});
  EXPECT_NE(fromStore.out.find("Claude: Max 20x"), std::string::npos) << fromStore.out;
  writeFile(file, kept);

  // The tokens were found and sent, each to its own host.
  std::set<std::string> sent;
  for (const ReceivedRequest& r : m.server.requests())
    for (const char* name : {"Authorization", "Cookie"})
      if (auto value = r.header(name)) sent.insert(r.path() + " " + *value);
  EXPECT_TRUE(
      sent.contains("/anthropic/api/oauth/usage Bearer sk-ant-oat01-" + m.marker + "-file"));
  EXPECT_TRUE(sent.contains("/anthropic/api/oauth/usage Bearer " + m.keychainToken));
  EXPECT_TRUE(sent.contains("/chatgpt/backend-api/wham/usage Bearer " + m.codexToken));
  EXPECT_TRUE(sent.contains("/cursor/api/usage-summary WorkosCursorSessionToken=user_" + m.marker +
                            "%3A%3A" + m.cursorToken));
  EXPECT_TRUE(sent.contains("/github/copilot_internal/user Bearer " + m.copilotToken));

  m.expectNothingWrittenOutsideHoldsTheMarker();
}

TEST(SignInSecrecy, AnswersThatEchoTheTokensAreNotShown) {
  for (int status : {200, 401, 403, 429, 500}) {
    SCOPED_TRACE(status);
    MarkedHome m;
    echoTheCredentials(m.server, status);
    const std::string home = m.home.path().string();
    const std::string group = (m.outside / "group").string();
    m.tidemark({"fetch", "--home", home});
    m.tidemark({"fetch", "--home", home, "--json"});
    m.tidemark({"refresh", "--home", home, "--dir", group});
    m.tidemark({"show", "--dir", group, "--json"});
    // Three commands ask the four accounts.
    EXPECT_EQ(m.server.requests().size(), 12u);
    m.expectNothingWrittenOutsideHoldsTheMarker();
  }
}

}  // namespace
}  // namespace tidemark
