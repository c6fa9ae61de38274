#include <gtest/gtest.h>

#include "kit/accounts/GeminiUsage.hpp"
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
using testing::TempDir;

const Date now = dateFromSeconds(1'750'000'000);

// Code Assist's answers, in the shapes of Gemini CLI's code_assist/types.ts.
constexpr std::string_view load =
    R"({"currentTier":{"id":"standard-tier","name":"Gemini Code Assist"},)"
    R"("cloudaicompanionProject":"proj-7","paidTier":{"id":"g1-pro-tier","name":"Google AI Pro",)"
    R"("availableCredits":[{"creditType":"GOOGLE_ONE_AI","creditAmount":"200"},)"
    R"({"creditType":"GOOGLE_ONE_AI","creditAmount":"50"}]}})";
constexpr std::string_view quota =
    R"({"buckets":[)"
    R"({"modelId":"gemini-2.5-pro","remainingFraction":0.75,"resetTime":"2025-06-16T07:00:00Z",)"
    R"("tokenType":"REQUESTS"},)"
    R"({"modelId":"gemini-2.5-pro","remainingFraction":0.6,"tokenType":"TOKENS"},)"
    R"({"modelId":"gemini-2.5-flash","remainingFraction":0.9,"resetTime":"2025-06-16T07:00:00Z"},)"
    R"({"modelId":"gemini-2.5-flash-lite","remainingFraction":-0.5},)"
    R"({"remainingFraction":0.5},{"modelId":"gemini-x"},{"modelId":7}]})";

}  // namespace

TEST(GeminiUsage, EachModelsBucketIsADailyWindowUsedAsGeminiShowsIt) {
  const Date reset = *ISODate::parse("2025-06-16T07:00:00Z");
  auto window = [&](std::string title, double percent, std::optional<Date> resets,
                    std::string model) {
    return UsageLimit{.agent = Agent::gemini,
                      .title = std::move(title),
                      .percentUsed = percent,
                      .resetsAt = resets,
                      .windowLength = 86400,
                      .fullName = std::move(model)};
  };
  EXPECT_EQ(geminiWindows(quota),
            (std::vector<UsageLimit>{
                // The fuller of the model's two buckets.
                window("Daily · 2.5 Pro", 40, std::nullopt, "gemini-2.5-pro"),
                window("Daily · 2.5 Flash", 10, reset, "gemini-2.5-flash"),
                // A fraction beyond 1 or below 0 is held to the window's ends.
                window("Daily · 2.5 Flash Lite", 100, std::nullopt, "gemini-2.5-flash-lite")}));
  EXPECT_TRUE(geminiWindows("{}").empty());
  EXPECT_TRUE(geminiWindows("[]").empty());
}

TEST(GeminiUsage, TheAccountGivesTheProjectThePaidTiersNameAndItsCredits) {
  EXPECT_EQ(geminiAccount(load),
            (GeminiAccount{
                .project = "proj-7", .plan = "Google AI Pro", .credits = Credits{.balance = 250}}));
  EXPECT_EQ(geminiAccount(R"({"currentTier":{"name":"Gemini Code Assist for individuals"}})"),
            (GeminiAccount{.plan = "Gemini Code Assist for individuals"}));
  EXPECT_EQ(geminiAccount("not json"), std::nullopt);
}

TEST(GeminiUsage, TheFetchAsksTheQuotaOfTheProjectTheFirstAnswerNames) {
  TempDir home;
  HttpsServer server;
  ScopedVariable base{"TIDEMARK_GEMINI_BASE", (server.baseUrl() + "/ca").c_str()};
  Http::Session session{Http::Session::Options{server.caFile()}};
  testing::SignIns signIns = testing::writeSignIns(home.path(), 1'750'003'600);
  auto fetch = [&] { return AccountUsage::fetch(Agent::gemini, session, now, home.path()).get(); };

  server.answer("/ca/v1internal:loadCodeAssist", {200, {}, std::string(load)});
  server.answer("/ca/v1internal:retrieveUserQuota", {200, {}, std::string(quota)});
  Result read = fetch();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->limits.size(), 3u);
  EXPECT_EQ(read->identity.plan, "Google AI Pro");
  EXPECT_EQ(read->credits, Credits{.balance = 250});
  std::vector<testing::ReceivedRequest> asked = server.requests();
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& r : asked) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + signIns.geminiToken);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
  EXPECT_EQ(asked[0].body,
            R"({"metadata":{"ideType":"IDE_UNSPECIFIED","platform":"PLATFORM_UNSPECIFIED",)"
            R"("pluginType":"GEMINI"}})");
  EXPECT_EQ(asked[1].body, R"({"project":"proj-7"})");

  // No project named: the quota is not asked.
  server.answer("/ca/v1internal:loadCodeAssist", {200, {}, R"({"currentTier":{}})"});
  EXPECT_EQ(fetch(), Result(std::unexpected(Unreadable{})));
  EXPECT_EQ(server.requests().size(), 3u);
  // A refused first ask, or a failed second one, is the account's problem.
  server.answer("/ca/v1internal:loadCodeAssist", {401, {}, "{}"});
  EXPECT_EQ(fetch(), Result(std::unexpected(Unauthorized{})));
  server.answer("/ca/v1internal:loadCodeAssist", {200, {}, std::string(load)});
  server.answer("/ca/v1internal:retrieveUserQuota", {429, {}, "{}"});
  EXPECT_EQ(fetch(), Result(std::unexpected(BadResponse{429})));
  EXPECT_EQ(server.requests().size(), 6u);
  // An expired token sends nothing.
  EXPECT_EQ(AccountUsage::fetch(Agent::gemini, session, dateFromSeconds(1'750'003'601), home.path())
                .get(),
            Result(std::unexpected(SignInExpired{})));
  EXPECT_EQ(server.requests().size(), 6u);
}

}  // namespace tidemark::AccountUsage
