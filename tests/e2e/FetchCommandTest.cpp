// tidemark fetch, run as a user runs it, against a local HTTPS server standing in for the three
// account hosts and a home folder with the three sign-ins.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>

#include "kit/store/SnapshotJson.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/SignInHome.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::HttpsServer;
using testing::inAnHour;
using testing::run;
using testing::ServerAnswer;

std::string tidemark() {
  return testing::builtProgram("apps/tidemark/tidemark");
}

const char* claudePath = "/anthropic/api/oauth/usage";
const char* codexPath = "/chatgpt/backend-api/wham/usage";
const char* cursorPath = "/cursor/api/usage-summary";

const std::string claudeAnswer =
    R"({"five_hour":{"utilization":46.0,"resets_at":"2099-06-15T18:00:00.123456+00:00"},"seven_day":null})";
const std::string codexAnswer =
    R"({"plan_type":"plus","rate_limit":{"primary_window":{"used_percent":12,"limit_window_seconds":18000,)"
    R"("reset_at":4102444800}},"credits":{"unlimited":false,"balance":"12.4"}})";
const std::string cursorAnswer = R"({"membershipType":"pro","isUnlimited":true})";
const char* geminiLoadPath = "/gemini/v1internal:loadCodeAssist";
const char* geminiQuotaPath = "/gemini/v1internal:retrieveUserQuota";
const std::string geminiLoadAnswer =
    R"({"cloudaicompanionProject":"proj-1","paidTier":{"name":"Google AI Pro",)"
    R"("availableCredits":[{"creditType":"GOOGLE_ONE_AI","creditAmount":"250"}]}})";
const std::string geminiQuotaAnswer =
    R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.75}]})";

// A home with the three sign-ins, and the environment that points the tool at `server`.
struct Setting {
  HttpsServer server;
  testing::TempDir home, cache, noTools;
  testing::SignIns signIns = testing::writeSignIns(home.path(), inAnHour());

  std::map<std::string, std::string> env() const {
    return {{"SSL_CERT_FILE", server.caFile().string()},
            {"CURL_CA_BUNDLE", ""},
            {"XDG_CACHE_HOME", cache.path().string()},
            {"PATH", noTools.path().string()},  // no secret-store tool on this machine
            {"TIDEMARK_CLAUDE_API_BASE", server.baseUrl() + "/anthropic"},
            {"TIDEMARK_CHATGPT_BASE", server.baseUrl() + "/chatgpt"},
            {"TIDEMARK_CURSOR_BASE", server.baseUrl() + "/cursor"},
            {"TIDEMARK_GEMINI_BASE", server.baseUrl() + "/gemini"}};
  }
  testing::RunResult tidemark(std::vector<std::string> args) const {
    args.insert(args.begin(), tidemark::tidemark());
    return run(args, env());
  }
  void expectNoToken(const testing::RunResult& r) const {
    for (const auto& secret : {signIns.claudeToken, signIns.codexToken, signIns.cursorToken,
                               signIns.geminiToken, std::string("user_1")}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
  }
};

TEST(FetchCommand, AsksTheAccountsAtOnceAndPrintsWhatEachGave) {
  Setting s;
  s.server.answer(claudePath, {.status = 200, .body = claudeAnswer, .holdUntilOpen = 4});
  s.server.answer(codexPath, {.status = 200, .body = codexAnswer, .holdUntilOpen = 4});
  s.server.answer(cursorPath, {.status = 200, .body = cursorAnswer, .holdUntilOpen = 4});
  // Gemini's first ask is sent with the others; its second needs the first's project.
  s.server.answer(geminiLoadPath, {.status = 200, .body = geminiLoadAnswer, .holdUntilOpen = 4});
  s.server.answer(geminiQuotaPath, {.status = 200, .body = geminiQuotaAnswer});

  auto result = s.tidemark({"fetch", "--home", s.home.path().string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(s.server.mostOpenAtOnce(), 4);
  EXPECT_TRUE(
      result.out.starts_with("Claude: Max 20x, 1 window\n"
                             "Codex: Plus, 1 window, 12 credits\n"
                             "Cursor: Pro, 0 windows, unlimited credits\n"
                             "Gemini: Google AI Pro, 1 window, 250 credits\n"
                             "Copilot: not installed\n\n"))
      << result.out;
  EXPECT_NE(result.out.find("46%"), std::string::npos) << result.out;
  s.expectNoToken(result);

  auto seen = s.server.requests();
  ASSERT_EQ(seen.size(), 5u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.header("User-Agent"), "Tidemark (Linux)");
    // Gemini's asks are POSTs, whose body's length libcurl adds as the last header.
    if (r.path().starts_with("/gemini/")) {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.header("Authorization"), "Bearer " + s.signIns.geminiToken);
      continue;
    }
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.headers.back(),
              (std::pair<std::string, std::string>{"User-Agent", "Tidemark (Linux)"}));
    if (r.path() == cursorPath) {
      EXPECT_EQ(r.header("Cookie"), s.signIns.cursorCookie);
    }
  }
}

TEST(FetchCommand, JsonIsASnapshotWithEachAccountsStatus) {
  Setting s;
  s.server.answer(claudePath, {401, {}, "{}"});
  s.server.answer(codexPath, {429, {}, "{}"});
  s.server.answer(cursorPath, {200, {}, cursorAnswer});
  auto result = s.tidemark({"fetch", "--home", s.home.path().string(), "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  auto snapshot = SnapshotJson::decode(result.out);
  ASSERT_TRUE(snapshot.has_value()) << result.out;
  EXPECT_EQ(snapshot->accounts.at(Agent::claude).problem, "sign in to the agent again");
  EXPECT_EQ(snapshot->accounts.at(Agent::codex).problem, "asked too often");
  EXPECT_EQ(snapshot->accounts.at(Agent::cursor).problem, std::nullopt);
  EXPECT_TRUE(snapshot->accounts.at(Agent::cursor).fetchedAt.has_value());
  EXPECT_TRUE(snapshot->credits.at(Agent::cursor).isUnlimited);
  EXPECT_EQ(snapshot->identities.at(Agent::cursor).plan, "Pro");
  s.expectNoToken(result);
}

TEST(FetchCommand, WithoutAnyReadingItFails) {
  Setting s;
  testing::TempDir nobody;
  auto none = s.tidemark({"fetch", "--home", nobody.path().string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(
      none.out,
      "Claude: not installed\nCodex: not installed\nCursor: not installed\nGemini: not installed\n"
      "Copilot: not installed\n\nno quota windows\n");
  EXPECT_EQ(none.err, "tidemark fetch: no account gave a reading\n");

  // The agents' folders without a sign-in in them.
  for (const char* folder : {".claude", ".codex", ".config/Cursor", ".gemini"})
    std::filesystem::create_directories(nobody / folder);
  auto signedOut = s.tidemark({"fetch", "--home", nobody.path().string()});
  EXPECT_EQ(signedOut.status, 1);
  EXPECT_EQ(signedOut.out,
            "Claude: not signed in\nCodex: not signed in\nCursor: not signed in\n"
            "Gemini: not signed in\nCopilot: not installed\n\nno quota windows\n");

  // Sign-ins whose access tokens have expired: each agent renews its own when it runs next.
  testing::TempDir lapsed;
  testing::writeSignIns(lapsed.path(), 1'750'000'000);
  auto expired = s.tidemark({"fetch", "--home", lapsed.path().string()});
  EXPECT_EQ(expired.status, 1);
  EXPECT_EQ(expired.out,
            "Claude: sign-in expired\nCodex: sign-in expired\nCursor: sign-in expired\n"
            "Gemini: sign-in expired\nCopilot: not installed\n\nno quota windows\n");
  EXPECT_TRUE(s.server.requests().empty());

  auto env = s.env();
  env["TIDEMARK_CHATGPT_BASE"] = HttpsServer::refusingUrl();
  auto offline =
      run({tidemark(), "fetch", "--agents", "codex", "--home", s.home.path().string()}, env);
  EXPECT_EQ(offline.status, 1);
  EXPECT_TRUE(offline.out.starts_with("Codex: offline (")) << offline.out;
  s.expectNoToken(offline);
}

TEST(FetchCommand, TheAccountsTextsCannotDriveTheTerminal) {
  Setting s;
  s.server.answer(cursorPath,
                  {200, {}, R"({"membershipType":"pro\u001b[2J\u0007","isUnlimited":true})"});
  auto result = s.tidemark({"fetch", "--agents", "cursor", "--home", s.home.path().string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("Cursor: Pro\uFFFD[2j\uFFFD, 0 windows")) << result.out;
}

TEST(FetchCommand, RefusesAHostThatIsNotHttpsAndBadUsage) {
  Setting s;
  auto env = s.env();
  env["TIDEMARK_CURSOR_BASE"] = "http://" + s.server.baseUrl().substr(8);
  auto result = run({tidemark(), "fetch", "--home", s.home.path().string()}, env);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "tidemark fetch: TIDEMARK_CURSOR_BASE must be an https address "
            "(https://host/...), not \"" +
                env["TIDEMARK_CURSOR_BASE"] + "\"\n");
  EXPECT_TRUE(s.server.requests().empty());
  EXPECT_EQ(run({tidemark(), "fetch", "--agents", "nano"}).status, 2);
  EXPECT_EQ(run({tidemark(), "fetch", "--home"}).status, 2);
  EXPECT_EQ(run({tidemark(), "fetch", "--help"}).status, 0);
}

// A Claude Code home of its own: its sign-in, who is signed in, and a local 5h window.
void claudeHome(const std::filesystem::path& folder, const std::string& token,
                const std::string& account, int percent) {
  testing::writeFile(folder / ".credentials.json",
                     R"({"claudeAiOauth":{"accessToken":")" + token +
                         R"(","expiresAt":4102444800000,"subscriptionType":"pro"}})");
  testing::writeFile(folder / ".claude.json", R"({"oauthAccount":)" + account + "}");
  testing::writeFile(folder / "cache" / "usage.json",
                     R"({"five_hour":{"utilization":)" + std::to_string(percent) +
                         R"(,"resets_at":"2099-01-01T00:00:00Z"}})");
}

std::vector<std::string> claudeWindows(const Snapshot& s) {
  std::vector<std::string> out;
  for (const auto& l : s.limitsFor(Agent::claude))
    out.push_back(l.id() + " " + std::to_string(static_cast<int>(l.percentUsed)) + " " +
                  l.accountName().value_or("-"));
  return out;
}

// The homes of [accounts] are read and asked by read, fetch and refresh as the daemon does: each
// account once, and a second account's failure is beside it in the document, the lines and show.
TEST(FetchCommand, EveryHomeIsAnAccountAndASecondAccountsFailureIsSaid) {
  Setting s;
  testing::TempDir config, state;
  testing::writeFile(s.home / ".claude.json",
                     R"({"oauthAccount":{"emailAddress":"me@example.com","accountUuid":"u-1"}})");
  claudeHome(s.home / ".claude-work", "work-token", R"({"emailAddress":"me@work.example"})", 20);
  // Another home of the personal account (no e-mail kept there, the same id).
  claudeHome(s.home / "copy" / ".claude", "copy-token", R"({"accountUuid":"u-1"})", 55);
  testing::writeFile(config / "tidemark" / "tidemark.conf",
                     "[accounts]\nclaude=~/.claude;~/.claude-work label=work;~/copy/.claude\n");
  std::mutex mutex;
  std::map<std::string, int> asks;
  s.server.handle(claudePath, [&](const testing::ReceivedRequest& r) {
    std::string token = r.header("Authorization").value_or("").substr(7);
    std::lock_guard lock(mutex);
    ++asks[token];
    return token == "work-token" ? ServerAnswer{401, {}, "{}"}
                                 : ServerAnswer{200, {}, claudeAnswer};
  });
  auto env = s.env();
  env["XDG_CONFIG_HOME"] = config.path().string();
  auto tidemark = [&](std::vector<std::string> args) {
    args.insert(args.begin(), tidemark::tidemark());
    for (std::string word : {"--agents", "claude", "--home"}) args.push_back(word);
    args.push_back(s.home.path().string());
    return run(args, env);
  };
  const std::string refused = "sign in to the agent again";

  auto json = tidemark({"fetch", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  auto fetched = SnapshotJson::decode(json.out);
  ASSERT_TRUE(fetched) << json.out;
  EXPECT_EQ(claudeWindows(*fetched),
            (std::vector<std::string>{"claude:me@example.com|5h 46 me@example.com"}));
  EXPECT_EQ(fetched->accounts.at(Agent::claude).problem, std::nullopt);
  ASSERT_EQ(fetched->furtherAccounts.at(Agent::claude).size(), 1u) << json.out;
  const AccountStatus& work = fetched->furtherAccounts.at(Agent::claude).front();
  EXPECT_EQ(work.account, "me@work.example");
  EXPECT_EQ(work.accountLabel, "work");
  EXPECT_EQ(work.problem, refused);
  EXPECT_TRUE(work.fetchedAt.has_value());

  auto lines = tidemark({"fetch"});
  EXPECT_NE(lines.out.find("\nClaude (~/.claude-work): " + refused + "\n"), std::string::npos)
      << lines.out;
  EXPECT_NE(lines.out.find("\nClaude (~/copy/.claude): the account of an earlier home, asked "
                           "there\n"),
            std::string::npos)
      << lines.out;

  // Read alone: each account's windows from its freshest home, the personal one's from its copy.
  auto read = tidemark({"read", "--json"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(claudeWindows(*SnapshotJson::decode(read.out)),
            (std::vector<std::string>{"claude:me@example.com|5h 55 me@example.com",
                                      "claude:me@work.example|5h 20 work"}));

  auto refresh = tidemark({"refresh", "--dir", state.path().string()});
  ASSERT_EQ(refresh.status, 0) << refresh.err;
  EXPECT_NE(refresh.out.find("\nClaude (~/.claude-work): " + refused + "\n"), std::string::npos)
      << refresh.out;
  auto show = run({tidemark::tidemark(), "show", "--dir", state.path().string()}, env);
  EXPECT_NE(show.out.find("\nClaude work account: " + refused + "\n"), std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("work \u00b7 5h"), std::string::npos) << show.out;
  // Without a daemon, doctor tells it from the document.
  auto doctor = run({tidemark::tidemark(), "doctor", "--home", s.home.path().string(), "--dir",
                     state.path().string()},
                    env);
  EXPECT_NE(doctor.out.find("\nFIX   Claude (work): account: " + refused + ": open Claude"),
            std::string::npos)
      << doctor.out;

  std::lock_guard lock(mutex);
  EXPECT_EQ(asks[s.signIns.claudeToken], 3);
  EXPECT_EQ(asks["work-token"], 3);
  // The home of an account asked already is never asked.
  EXPECT_EQ(asks["copy-token"], 0);
}

TEST(DecodeAccountUsage, PrintsTheReadingOfACodexOrCursorAnswer) {
  testing::TempDir dir;
  testing::writeFile(dir / "codex.json", codexAnswer);
  testing::writeFile(dir / "cursor.json", cursorAnswer);
  testing::writeFile(dir / "empty.json", "{}");
  struct Case {
    std::string kind, file;
    int status;
    std::string out, err;
  } cases[] = {
      {"codex-usage", "codex.json", 0,
       R"({"limits":[{"agent":"codex","title":"5h","percentUsed":12,)"
       R"("resetsAt":"2100-01-01T00:00:00Z","windowLength":18000}],"credits":{"balance":12.4,"currency":"","isUnlimited":false},)"
       R"("identity":{"plan":"Plus"}})"
       "\n",
       ""},
      {"cursor-usage", "cursor.json", 0,
       R"({"limits":[],"credits":{"currency":"USD","isUnlimited":true},"identity":{"plan":"Pro"}})"
       "\n",
       ""},
      {"codex-usage", "empty.json", 1, "",
       "tidemark decode: " + (dir / "empty.json").string() +
           " is not a Codex usage answer, or says nothing\n"},
      {"cursor-usage", "codex.json", 1, "",
       "tidemark decode: " + (dir / "codex.json").string() +
           " is not a Cursor usage answer, or says nothing\n"},
  };
  for (const auto& c : cases) {
    auto result = run({tidemark(), "decode", c.kind, (dir / c.file).string()});
    EXPECT_EQ(result.status, c.status) << c.kind << " " << c.file;
    EXPECT_EQ(result.out, c.out) << c.kind << " " << c.file;
    EXPECT_EQ(result.err, c.err) << c.kind << " " << c.file;
  }
}

}  // namespace
}  // namespace tidemark
