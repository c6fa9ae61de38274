// tidemark fetch, run as a user runs it, against a local HTTPS server standing in for the three
// account hosts and a home folder with the three sign-ins.
#include <gtest/gtest.h>

#include <chrono>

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
