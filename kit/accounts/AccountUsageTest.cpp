#include <gtest/gtest.h>

#include "kit/accounts/AccountUsage.hpp"
#include "kit/fetch/AccountFetch.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/SignInHome.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark::AccountUsage {
namespace {

using testing::HttpsServer;
using testing::ScopedVariable;
using testing::ServerAnswer;
using testing::TempDir;
using testing::tokenWithClaims;
using testing::writeFile;
using Pairs = std::vector<std::pair<std::string, std::string>>;

const Date now = dateFromSeconds(1'750'000'000);

UsageLimit codexLimit(std::string title, double percent, std::optional<double> resetAt = {},
                      std::optional<double> length = {}, std::optional<std::string> fullName = {}) {
  UsageLimit l{.agent = Agent::codex, .title = std::move(title), .percentUsed = percent};
  if (resetAt) l.resetsAt = dateFromSeconds(*resetAt);
  l.windowLength = length;
  l.fullName = std::move(fullName);
  return l;
}

UsageLimit reached(UsageLimit limit, std::string reason) {
  limit.reachedReason = std::move(reason);
  return limit;
}

TEST(AccountUsage, Descriptions) {
  struct Case {
    Problem problem;
    std::string text;
  } cases[] = {
      {Offline{"Could not resolve host: chatgpt.com"}, "offline"},
      {BadResponse{429}, "asked too often"},
      {BadResponse{500}, "no answer (500)"},
      {BadResponse{0}, "no answer (0)"},
      {NotInstalled{}, "not installed"},
      {NotSignedIn{}, "not signed in"},
      {SignInExpired{}, "sign-in expired"},
      {Unauthorized{}, "sign in to the agent again"},
      {Unreadable{}, "unexpected answer"},
  };
  for (const auto& c : cases) EXPECT_EQ(description(c.problem), c.text);
  EXPECT_TRUE(description(Unauthorized{}).starts_with("sign in "));
}

TEST(AccountUsage, CodexReadings) {
  const double reset = 1'750'010'000;
  struct Case {
    const char* what;
    std::string json;
    std::vector<UsageLimit> limits;
    std::optional<Credits> credits = std::nullopt;
    std::optional<std::string> plan = std::nullopt;
  } cases[] = {
      {"windows as integers, credits as text, unknown keys",
       R"({"plan_type":"plus","user_id":"u","rate_limit":{"allowed":true,
           "primary_window":{"used_percent":46,"limit_window_seconds":18000,"reset_after_seconds":10,"reset_at":1750010000},
           "secondary_window":{"used_percent":12.5,"limit_window_seconds":604800,"reset_at":1750500000}},
           "credits":{"has_credits":true,"unlimited":false,"balance":"12.4"}})",
       {codexLimit("5h", 46, reset, 18000), codexLimit("Weekly", 12.5, 1'750'500'000, 604800)},
       Credits{.balance = 12.4, .currency = ""},
       "Plus"},
      {"a window without a length",
       R"({"rate_limit":{"primary_window":{"used_percent":5},"secondary_window":{"limit_window_seconds":60}}})",
       {codexLimit("Usage", 5)}},
      {"named extra limits, sorted among the plain ones",
       R"({"rate_limit":{"primary_window":{"used_percent":10,"limit_window_seconds":604800},
                         "secondary_window":{"used_percent":20,"limit_window_seconds":18000}},
           "additional_rate_limits":[
             {"limit_name":" GPT-5.3-Codex-Spark\t","rate_limit":{"primary_window":{"used_percent":30,"limit_window_seconds":18000}}},
             {"metered_feature":"spark","rate_limit":{"primary_window":{"used_percent":40,"limit_window_seconds":86400}}},
             {"limit_name":"   ","rate_limit":{"primary_window":{"used_percent":50}}},
             {"rate_limit":{"primary_window":{"used_percent":60}}},
             {"limit_name":7},
             {"limit_name":"gpt-5","rate_limit":{"primary_window":{"used_percent":"high"}}},
             {"limit_name":"gpt-5","rate_limit":{"primary_window":{"used_percent":70}}}]})",
       {codexLimit("5h", 20, {}, 18000),
        codexLimit("5h · Spark", 30, {}, 18000, "GPT-5.3-Codex-Spark"),
        codexLimit("Daily · spark", 40, {}, 86400), codexLimit("Weekly", 10, {}, 604800),
        codexLimit("Usage · gpt-5", 70)}},
      {"code reviews' own windows; a reached limit shows its fullest window reached",
       R"({"rate_limit":{"allowed":false,"limit_reached":true,
             "primary_window":{"used_percent":96,"limit_window_seconds":18000},
             "secondary_window":{"used_percent":40,"limit_window_seconds":604800}},
           "code_review_rate_limit":{"primary_window":{"used_percent":3,"limit_window_seconds":604800}}})",
       {reached(codexLimit("5h", 100, {}, 18000), "usage limit reached"),
        codexLimit("Weekly", 40, {}, 604800), codexLimit("Weekly · Code review", 3, {}, 604800)}},
      {"a reached type names the reason",
       R"({"rate_limit_reached_type":"workspace_member_credits_depleted",
           "rate_limit":{"primary_window":{"used_percent":20,"limit_window_seconds":18000},
             "secondary_window":{"used_percent":70,"limit_window_seconds":604800}}})",
       {codexLimit("5h", 20, {}, 18000),
        reached(codexLimit("Weekly", 100, {}, 604800), "workspace credits used up")}},
      {"unlimited credits without a balance",
       R"({"credits":{"unlimited":true},"plan_type":"pro"})",
       {},
       Credits{.currency = "", .isUnlimited = true},
       "Pro"},
      {"a balance of 0 is no credits",
       R"({"credits":{"unlimited":false,"balance":0},"plan_type":"team"})",
       {},
       std::nullopt,
       "Team"},
      // Cut from answers the real Codex (0.177.4, `codex app-server`) decodes: its spending cap
      // needs every one of these keys, amounts as text.
      {"a plan's spending cap that stopped the account",
       R"({"rate_limit":{"primary_window":{"used_percent":30,"limit_window_seconds":18000}},
           "spend_control":{"reached":true,"individual_limit":{"unit":"usd","limit":"50.00",
             "used":"12.50","remaining":"37.50","used_percent":25,"remaining_percent":75,
             "reset_after_seconds":3600,"reset_at":1750600000}}})",
       {codexLimit("5h", 30, {}, 18000),
        reached(codexLimit("Spending cap", 100, 1'750'600'000), "spending cap reached")}},
      {"without Codex's percent used, the amounts tell it",
       R"({"spend_control":{"reached":false,"individual_limit":{"limit":"40","used":"10",
             "remaining":"30","remaining_percent":70,"reset_after_seconds":60,"reset_at":0}}})",
       {codexLimit("Spending cap", 25)}},
      {"an unlimited cap is no window",
       R"({"spend_control":{"reached":false,"individual_limit":{"unit":"credit","limit":"unlimited",
             "used":"900","remaining":"unlimited","used_percent":0,"remaining_percent":100,
             "reset_after_seconds":60,"reset_at":1750600000}},"plan_type":"pro"})",
       {},
       std::nullopt,
       "Pro"},
      {"limit resets the account may spend, beside its credits or alone",
       R"({"credits":{"has_credits":true,"unlimited":false,"balance":"12.5"},
           "rate_limit_reset_credits":{"available_count":2}})",
       {},
       Credits{.balance = 12.5, .currency = "", .limitResets = 2}},
      {"limit resets alone",
       R"({"rate_limit_reset_credits":{"available_count":1}})",
       {},
       Credits{.currency = "", .limitResets = 1}},
      {"no limit resets left",
       R"({"rate_limit_reset_credits":{"available_count":0},"plan_type":"plus"})",
       {},
       std::nullopt,
       "Plus"},
      {"a reset time no date can hold",
       R"({"rate_limit":{"primary_window":{"used_percent":1,"limit_window_seconds":3600,"reset_at":1e300}}})",
       {codexLimit("Hourly", 1, {}, 3600)}},
      {"an empty object", "{}", {}},
      {"a wrong type spoils the answer",
       R"({"plan_type":"plus","rate_limit":{"primary_window":{"used_percent":"46"}}})",
       {}},
      {"not JSON", "<html>", {}},
  };
  for (const auto& c : cases) {
    Reading r = codexReading(c.json);
    EXPECT_EQ(r.limits, c.limits) << c.what;
    EXPECT_EQ(r.credits, c.credits) << c.what;
    EXPECT_EQ(r.identity, Identity{.plan = c.plan}) << c.what;
    EXPECT_EQ(r.written, std::nullopt);
  }
}

TEST(AccountUsage, CodexResetGivenInSecondsCountsFromTheAnswer) {
  const Date answered = dateFromSeconds(1'750'000'000);
  std::string json = R"({"rate_limit":{
      "primary_window":{"used_percent":5,"limit_window_seconds":18000,"reset_at":0,"reset_after_seconds":600},
      "secondary_window":{"used_percent":6,"limit_window_seconds":604800,"reset_after_seconds":7200}}})";
  EXPECT_EQ(codexReading(json, answered).limits,
            (std::vector<UsageLimit>{codexLimit("5h", 5, 1'750'000'600, 18000),
                                     codexLimit("Weekly", 6, 1'750'007'200, 604800)}));
  // Without the answer's time, seconds count from nothing: no reset.
  EXPECT_EQ(codexReading(json).limits,
            (std::vector<UsageLimit>{codexLimit("5h", 5, {}, 18000),
                                     codexLimit("Weekly", 6, {}, 604800)}));
}

TEST(AccountUsage, CursorReadings) {
  const std::string cycle =
      R"("billingCycleStart":"2026-12-01T00:00:00.000Z","billingCycleEnd":"2027-01-01T00:00:00Z",)";
  const Date end = *ISODate::parse("2027-01-01T00:00:00Z");
  const double month = 31 * 86400;
  auto cursor = [&](std::string title, double percent) {
    return UsageLimit{.agent = Agent::cursor,
                      .title = std::move(title),
                      .percentUsed = percent,
                      .resetsAt = end,
                      .windowLength = month};
  };
  struct Case {
    const char* what;
    std::string json;
    std::vector<UsageLimit> limits;
  } cases[] = {
      {"the plan's total wins over used and limit",
       "{" + cycle +
           R"("membershipType":"pro","individualUsage":{"plan":{"enabled":true,"used":1,"limit":2,"totalPercentUsed":63.5},
           "onDemand":{"enabled":true,"used":5,"limit":20}},"teamUsage":{"onDemand":{"enabled":true,"used":1,"limit":4}}})",
       {cursor("Monthly", 63.5), cursor("On-demand", 25), cursor("Team on-demand", 25)}},
      {"the mean of api and auto",
       "{" + cycle + R"("individualUsage":{"plan":{"apiPercentUsed":40,"autoPercentUsed":20}}})",
       {cursor("Monthly", 30)}},
      {"used over limit",
       "{" + cycle + R"("individualUsage":{"plan":{"used":150,"limit":200}}})",
       {cursor("Monthly", 75)}},
      {"a plan switched off counts for nothing; overall without enabled does",
       "{" + cycle + R"("individualUsage":{"plan":{"enabled":false,"totalPercentUsed":99},
           "overall":{"used":1,"limit":4},"onDemand":{"used":5,"limit":10}}})",
       {cursor("Monthly", 25)}},
      {"then the team's pool",
       "{" + cycle + R"("individualUsage":{"overall":{"enabled":false,"used":1,"limit":4}},
           "teamUsage":{"pooled":{"used":3,"limit":4},"onDemand":{"enabled":true,"used":1,"limit":0}}})",
       {cursor("Monthly", 75)}},
      {"nothing tells a percent",
       "{" + cycle + R"("individualUsage":{"plan":{"used":1,"limit":0}}})",
       {}},
  };
  for (const auto& c : cases) {
    Reading r = cursorReading(c.json);
    EXPECT_EQ(r.limits, c.limits) << c.what;
    EXPECT_EQ(r.credits, std::nullopt) << c.what;
  }
  EXPECT_EQ(cursorReading("{" + cycle + R"("membershipType":"pro"})").identity.plan, "Pro");

  Reading unlimited = cursorReading(
      R"({"isUnlimited":true,"membershipType":"enterprise","individualUsage":{"plan":{"totalPercentUsed":5}}})");
  EXPECT_TRUE(unlimited.limits.empty());
  EXPECT_EQ(unlimited.credits, (Credits{.currency = "USD", .isUnlimited = true}));
  EXPECT_EQ(unlimited.identity.plan, "Enterprise");

  // Dates that do not parse take the reset time and the length with them.
  Reading badStart = cursorReading(
      R"({"billingCycleStart":"yesterday","billingCycleEnd":"2027-01-01T00:00:00.5Z","individualUsage":{"plan":{"totalPercentUsed":5}}})");
  ASSERT_EQ(badStart.limits.size(), 1u);
  EXPECT_EQ(badStart.limits[0].resetsAt, ISODate::parse("2027-01-01T00:00:00.5Z"));
  EXPECT_EQ(badStart.limits[0].windowLength, std::nullopt);
  Reading badEnd = cursorReading(
      R"({"billingCycleStart":"2026-12-01T00:00:00Z","billingCycleEnd":"soon","individualUsage":{"plan":{"totalPercentUsed":5}}})");
  EXPECT_EQ(badEnd.limits[0].resetsAt, std::nullopt);
  EXPECT_EQ(badEnd.limits[0].windowLength, std::nullopt);

  // Numbers the document could not hold: no percent, no reset time.
  Reading huge = cursorReading(
      R"({"individualUsage":{"plan":{"used":1e308,"limit":1e-300},"onDemand":{"enabled":true,"used":1e308,"limit":1e-10}}})");
  EXPECT_TRUE(huge.limits.empty());
  EXPECT_EQ(
      cursorReading(
          R"({"individualUsage":{"plan":{"apiPercentUsed":1.5e308,"autoPercentUsed":1.5e308}}})")
          .limits[0]
          .percentUsed,
      1.5e308);

  EXPECT_TRUE(cursorReading("{}").isEmpty());
  EXPECT_TRUE(cursorReading(R"({"individualUsage":{"plan":{"totalPercentUsed":"63"}}})").isEmpty());
  EXPECT_TRUE(cursorReading(R"({"isUnlimited":"yes"})").isEmpty());
}

// A home with all three sign-ins, and a server standing in for the three account hosts.
// The token `copilot login` keeps in Copilot CLI's configuration where no keyring answers.
std::string writeCopilotSignIn(const std::filesystem::path& home) {
  writeFile(home / ".copilot/config.json",
            "// This file is managed automatically.\n"
            R"({"authTokens":{"https://github.com:dev":{"token":"gho_copilot-secret"}},)"
            R"("lastLoggedInUser":{"host":"https://github.com","login":"dev"}})");
  return "gho_copilot-secret";
}

struct Accounts {
  TempDir home, cache, noTools;
  HttpsServer server;
  ScopedVariable cacheHome{"XDG_CACHE_HOME", cache.path().c_str()};
  // No secret-store tool: Claude's sign-in comes from its credentials file.
  ScopedVariable path{"PATH", noTools.path().c_str()};
  ScopedVariable claudeBase{"TIDEMARK_CLAUDE_API_BASE", (server.baseUrl() + "/anthropic").c_str()};
  ScopedVariable chatgptBase{"TIDEMARK_CHATGPT_BASE", (server.baseUrl() + "/chatgpt/").c_str()};
  ScopedVariable cursorBase{"TIDEMARK_CURSOR_BASE", (server.baseUrl() + "/cursor").c_str()};
  ScopedVariable githubBase{"TIDEMARK_GITHUB_API_BASE", (server.baseUrl() + "/github").c_str()};
  // Copilot's sign-in comes from its configuration file, never from this process's variables.
  ScopedVariable noCopilotToken{"COPILOT_GITHUB_TOKEN", nullptr};
  ScopedVariable noGhToken{"GH_TOKEN", nullptr};
  ScopedVariable noGithubToken{"GITHUB_TOKEN", nullptr};
  ScopedVariable noGhConfig{"GH_CONFIG_DIR", nullptr};
  ScopedVariable geminiBase{"TIDEMARK_GEMINI_BASE", (server.baseUrl() + "/gemini").c_str()};
  Http::Session session{Http::Session::Options{server.caFile()}};
  testing::SignIns signIns = testing::writeSignIns(home.path(), 1'750'003'600);
  std::string codexToken = signIns.codexToken;
  std::string cursorToken = signIns.cursorToken;
  std::string copilotToken = writeCopilotSignIn(home.path());

  Result fetch(Agent agent) { return AccountUsage::fetch(agent, session, now, home.path()).get(); }
  void answerAll(ServerAnswer answer) {
    for (const char* path :
         {"/anthropic/api/oauth/usage", "/chatgpt/backend-api/wham/usage",
          "/cursor/api/usage-summary", "/gemini/v1internal:loadCodeAssist",
          "/gemini/v1internal:retrieveUserQuota", "/github/copilot_internal/user"})
      server.answer(path, answer);
  }
};

TEST(AccountUsage, RequestsCarryTheSignInInTheHeadersInOrder) {
  Accounts a;
  auto claude =
      request(Agent::claude, now, Credentials::Claude{"given-token", "Pro"}, a.home.path());
  ASSERT_TRUE(claude.has_value());
  EXPECT_EQ(claude->url, a.server.baseUrl() + "/anthropic/api/oauth/usage");
  EXPECT_EQ(claude->method, "GET");
  EXPECT_EQ(claude->timeout, Seconds(10));
  EXPECT_EQ(claude->headers, (std::vector<Http::Header>{{"Authorization", "Bearer given-token"},
                                                        {"anthropic-beta", "oauth-2025-04-20"},
                                                        {"User-Agent", "Tidemark (Linux)"}}));
  EXPECT_EQ(request(Agent::claude, now, std::nullopt, a.home.path())->header("Authorization"),
            "Bearer sk-ant-oat01-claude-secret");

  auto codex = request(Agent::codex, now, std::nullopt, a.home.path());
  ASSERT_TRUE(codex.has_value());
  EXPECT_EQ(codex->url, a.server.baseUrl() + "/chatgpt/backend-api/wham/usage");
  EXPECT_EQ(codex->headers, (std::vector<Http::Header>{{"Authorization", "Bearer " + a.codexToken},
                                                       {"ChatGPT-Account-Id", "acct-1"},
                                                       {"User-Agent", "Tidemark (Linux)"}}));
  writeFile(a.home / ".codex" / "auth.json",
            R"({"tokens":{"access_token":")" + a.codexToken + R"("}})");
  EXPECT_EQ(request(Agent::codex, now, std::nullopt, a.home.path())->headers.size(), 2u);

  auto cursor = request(Agent::cursor, now, std::nullopt, a.home.path());
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(cursor->url, a.server.baseUrl() + "/cursor/api/usage-summary");
  EXPECT_EQ(cursor->headers,
            (std::vector<Http::Header>{
                {"Cookie", "WorkosCursorSessionToken=user_1%3A%3A" + a.cursorToken},
                {"User-Agent", "Tidemark (Linux)"}}));

  auto copilot = request(Agent::copilot, now, std::nullopt, a.home.path());
  ASSERT_TRUE(copilot.has_value());
  EXPECT_EQ(copilot->url, a.server.baseUrl() + "/github/copilot_internal/user");
  EXPECT_EQ(copilot->headers,
            (std::vector<Http::Header>{{"Authorization", "Bearer " + a.copilotToken},
                                       {"Accept", "application/json"},
                                       {"User-Agent", "Tidemark (Linux)"}}));

  TempDir nobody;
  for (Agent agent : allAgents)
    EXPECT_EQ(request(agent, now, std::nullopt, nobody.path()),
              std::unexpected(Problem(NotSignedIn{})));
  // An expired Codex token is a sign-in that cannot be sent.
  EXPECT_EQ(request(Agent::codex, dateFromSeconds(1'750'003'601), std::nullopt, a.home.path()),
            std::unexpected(Problem(SignInExpired{})));
}

TEST(AccountUsage, AnotherHomesAccountIsAskedWithThatHomesSignIn) {
  Accounts a;
  const std::filesystem::path claudeWork = a.home / "work/.claude";
  const std::filesystem::path codexWork = a.home / "work/.codex";
  writeFile(claudeWork / ".credentials.json", R"({"claudeAiOauth":{"accessToken":"work-claude"}})");
  writeFile(codexWork / "auth.json", R"({"tokens":{"access_token":"work-codex"}})");
  a.answerAll({.status = 200, .body = "{}"});
  auto asked = [&](Agent agent, const std::filesystem::path& folder) {
    auto result =
        AccountUsage::fetch(agent, a.session, now, a.home.path(), std::nullopt, folder).get();
    auto requests = a.server.requests();
    return requests.empty() ? std::string(description(result.error()))
                            : requests.back().header("Authorization").value_or("-");
  };
  EXPECT_EQ(asked(Agent::claude, claudeWork), "Bearer work-claude");
  EXPECT_EQ(asked(Agent::codex, codexWork), "Bearer work-codex");
  // A home that is not there is not installed, whatever the usual folder holds.
  EXPECT_EQ(AccountUsage::fetch(Agent::codex, a.session, now, a.home.path(), std::nullopt,
                                a.home / "gone")
                .get(),
            Result(std::unexpected(NotInstalled{})));
  // A home without a sign-in has none: the usual folder's is never taken for it.
  std::filesystem::create_directories(a.home / "empty");
  EXPECT_EQ(AccountUsage::fetch(Agent::claude, a.session, now, a.home.path(), std::nullopt,
                                a.home / "empty")
                .get(),
            Result(std::unexpected(NotSignedIn{})));
}

TEST(AccountUsage, CursorsSignInAsAPassAlreadyReadItNeedsNoDatabase) {
  Accounts a;
  TempDir nobody;
  using SignIn = Credentials::CursorSignIn;
  auto given = request(Agent::cursor, now, std::nullopt, nobody.path(), SignIn{a.cursorToken});
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->header("Cookie"), "WorkosCursorSessionToken=user_1%3A%3A" + a.cursorToken);
  // What was read is the answer, whatever the database holds: no second look.
  EXPECT_EQ(request(Agent::cursor, now, std::nullopt, a.home.path(), SignIn{}),
            std::unexpected(Problem(NotSignedIn{})));
  EXPECT_EQ(request(Agent::cursor, dateFromSeconds(1'750'003'601), std::nullopt, nobody.path(),
                    SignIn{a.cursorToken}),
            std::unexpected(Problem(SignInExpired{})));
}

TEST(AccountUsage, GoodAnswersBecomeReadingsAndTheServerSeesExactlyTheRequest) {
  Accounts a;
  a.server.answer(
      "/anthropic/api/oauth/usage",
      {200,
       {{"Content-Type", "application/json"}},
       R"({"five_hour":{"utilization":46.0,"resets_at":"2025-06-15T18:00:00.123456+00:00"},
                       "seven_day":null,"seven_day_opus":null,"extra_usage":{"is_enabled":false}})"});
  a.server.answer(
      "/chatgpt/backend-api/wham/usage",
      {200, {}, R"({"plan_type":"plus","rate_limit":{"primary_window":{"used_percent":46,
                   "limit_window_seconds":18000,"reset_at":1750010000}},"credits":{"balance":"12.4"}})"});
  a.server.answer("/cursor/api/usage-summary",
                  {200, {}, R"({"billingCycleEnd":"2025-07-01T00:00:00Z","membershipType":"pro",
                   "individualUsage":{"plan":{"totalPercentUsed":63.5}}})"});

  Result claude = a.fetch(Agent::claude);
  ASSERT_TRUE(claude.has_value()) << description(claude.error());
  ASSERT_EQ(claude->limits.size(), 1u);
  EXPECT_EQ(claude->limits[0].title, "5h");
  EXPECT_EQ(claude->limits[0].resetsAt, ISODate::parse("2025-06-15T18:00:00.123456Z"));
  EXPECT_EQ(claude->identity, Identity{.plan = "Max 20x"});  // the credentials' plan

  Result codex = a.fetch(Agent::codex);
  ASSERT_TRUE(codex.has_value()) << description(codex.error());
  EXPECT_EQ(codex->limits, (std::vector<UsageLimit>{codexLimit("5h", 46, 1'750'010'000, 18000)}));
  EXPECT_EQ(codex->credits->balance, 12.4);

  Result cursor = a.fetch(Agent::cursor);
  ASSERT_TRUE(cursor.has_value()) << description(cursor.error());
  EXPECT_EQ(cursor->limits[0].title, "Monthly");
  EXPECT_EQ(cursor->identity.plan, "Pro");

  auto seen = a.server.requests();
  ASSERT_EQ(seen.size(), 3u);
  std::string host = "127.0.0.1:" + std::to_string(a.server.port());
  EXPECT_EQ(seen[0].target, "/anthropic/api/oauth/usage");
  EXPECT_EQ(seen[0].headers, (Pairs{{"Host", host},
                                    {"Authorization", "Bearer sk-ant-oat01-claude-secret"},
                                    {"anthropic-beta", "oauth-2025-04-20"},
                                    {"User-Agent", "Tidemark (Linux)"}}));
  EXPECT_EQ(seen[1].target, "/chatgpt/backend-api/wham/usage");
  EXPECT_EQ(seen[1].headers, (Pairs{{"Host", host},
                                    {"Authorization", "Bearer " + a.codexToken},
                                    {"ChatGPT-Account-Id", "acct-1"},
                                    {"User-Agent", "Tidemark (Linux)"}}));
  EXPECT_EQ(seen[2].target, "/cursor/api/usage-summary");
  EXPECT_EQ(seen[2].headers,
            (Pairs{{"Host", host},
                   {"Cookie", "WorkosCursorSessionToken=user_1%3A%3A" + a.cursorToken},
                   {"User-Agent", "Tidemark (Linux)"}}));
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.body, "");
  }
}

TEST(AccountUsage, FailedAnswersAreProblems) {
  struct Case {
    int status;
    Problem problem;
  } cases[] = {
      {401, Unauthorized{}},   {403, Unauthorized{}},   {429, BadResponse{429}},
      {500, BadResponse{500}}, {302, BadResponse{302}},
  };
  Accounts a;
  for (const auto& c : cases) {
    a.answerAll({c.status,
                 {{"Location", "https://elsewhere.test/"}},
                 R"({"five_hour":{"utilization":1}})"});
    for (Agent agent : allAgents)
      EXPECT_EQ(a.fetch(agent), Result(std::unexpected(c.problem)))
          << c.status << " " << rawValue(agent);
  }
}

TEST(AccountUsage, AnEmptyAnswerIsUnreadableExceptForClaudesPlan) {
  Accounts a;
  a.answerAll({200, {}, "{}"});
  EXPECT_EQ(a.fetch(Agent::codex), Result(std::unexpected(Unreadable{})));
  EXPECT_EQ(a.fetch(Agent::cursor), Result(std::unexpected(Unreadable{})));
  Result claude = a.fetch(Agent::claude);
  ASSERT_TRUE(claude.has_value());
  EXPECT_EQ(*claude, (Reading{.identity = {.plan = "Max 20x"}}));

  a.server.answer("/anthropic/api/oauth/usage", {200, {}, "not json"});
  EXPECT_EQ(a.fetch(Agent::claude)->identity.plan, "Max 20x");
  // Without a plan on the credentials, the same answer has nothing to give.
  writeFile(a.home / ".claude" / ".credentials.json", R"({"claudeAiOauth":{"accessToken":"t"}})");
  EXPECT_EQ(a.fetch(Agent::claude), Result(std::unexpected(Unreadable{})));
}

TEST(AccountUsage, NoSignInSendsNothingAndNoAnswerIsOffline) {
  Accounts a;
  TempDir nobody;
  for (Agent agent : allAgents)
    EXPECT_EQ(AccountUsage::fetch(agent, a.session, now, nobody.path()).get(),
              Result(std::unexpected(NotInstalled{})));
  for (Agent agent : allAgents) {
    std::filesystem::create_directories(folderIn(agent, nobody.path()));
    EXPECT_EQ(AccountUsage::fetch(agent, a.session, now, nobody.path()).get(),
              Result(std::unexpected(NotSignedIn{})));
  }
  // The tokens expired a second ago: the accounts are known, and nothing is sent either. (A
  // GitHub token carries no expiry to see.)
  for (Agent agent : allAgents)
    if (agent != Agent::copilot)
      EXPECT_EQ(AccountUsage::fetch(agent, a.session, dateFromSeconds(1'750'003'601), a.home.path())
                    .get(),
                Result(std::unexpected(SignInExpired{})));
  EXPECT_TRUE(a.server.requests().empty());

  ScopedVariable gone("TIDEMARK_CHATGPT_BASE", HttpsServer::refusingUrl().c_str());
  Result refused = a.fetch(Agent::codex);
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(std::holds_alternative<Offline>(refused.error()));
  EXPECT_FALSE(std::get<Offline>(refused.error()).error.empty());

  // The time-out: the account's own request, given less time than the server takes.
  a.server.answer("/cursor/api/usage-summary",
                  {.status = 200, .body = "{}", .delay = std::chrono::seconds(3)});
  auto slow = *request(Agent::cursor, now, std::nullopt, a.home.path());
  slow.timeout = std::chrono::milliseconds(200);
  Result late = answer(Agent::cursor, a.session.send(slow).get());
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(description(late.error()), "offline");
}

TEST(AccountUsage, EveryAgentsFetchRunsAtOnce) {
  Accounts a;
  const int agents = static_cast<int>(allAgents.size());
  a.answerAll({.status = 200, .body = "{}", .holdUntilOpen = agents});
  std::vector<std::future<Result>> results;
  for (Agent agent : allAgents)
    results.push_back(AccountUsage::fetch(agent, a.session, now, a.home.path()));
  for (auto& r : results) r.get();
  EXPECT_EQ(a.server.mostOpenAtOnce(), agents);
}

TEST(AccountUsage, CopilotsUserAnswerIsItsMonthlyAllowance) {
  Accounts a;
  a.server.answer("/github/copilot_internal/user",
                  {200,
                   {},
                   R"({"login":"dev","copilot_plan":"individual",)"
                   R"("quota_reset_date_utc":"2025-07-01T00:00:00.000Z","quota_snapshots":)"
                   R"({"premium_interactions":{"entitlement":300,"remaining":240,)"
                   R"("percent_remaining":80,"unlimited":false}}})"});
  Result copilot = a.fetch(Agent::copilot);
  ASSERT_TRUE(copilot.has_value()) << description(copilot.error());
  ASSERT_EQ(copilot->limits.size(), 1u);
  EXPECT_EQ(copilot->limits[0].title, "Monthly \u00b7 premium requests");
  EXPECT_EQ(copilot->limits[0].percentUsed, 20);
  EXPECT_EQ(copilot->identity.plan, "Pro");
  a.server.answer("/github/copilot_internal/user", {200, {}, "{}"});
  EXPECT_EQ(a.fetch(Agent::copilot), Result(std::unexpected(Unreadable{})));
}

}  // namespace
}  // namespace tidemark::AccountUsage
