#include <gtest/gtest.h>

#include "kit/readers/CopilotReader.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tidemark;
using tidemark::testing::TempDir;
using tidemark::testing::writeFile;

namespace {

std::string fixture(const std::string& name) {
  return tidemark::testing::readFile(tidemark::testing::sourceDir() / "tests/fixtures/copilot" /
                                     name);
}

Date at(const char* text) {
  return *ISODate::parse(text);
}

TEST(CopilotReader, TheCachedAnswerGivesTheMonthlyPremiumWindowPlanAndLogin) {
  TempDir home;
  writeFile(CopilotReader::userCacheFile(home.path()), fixture("copilot-user-cache.json"));
  Reading reading = CopilotReader::read(home.path());
  ASSERT_EQ(reading.limits.size(), 1u);
  EXPECT_EQ(reading.limits[0], (UsageLimit{.agent = Agent::copilot,
                                           .title = "Monthly \u00b7 premium requests",
                                           .percentUsed = 37.5,
                                           .resetsAt = at("2027-02-01T00:00:00Z")}));
  EXPECT_EQ(reading.identity.plan, "Pro+");
  EXPECT_EQ(reading.identity.name, "tide-dev");
  EXPECT_EQ(reading.credits, std::nullopt);
  EXPECT_EQ(reading.written, at("2027-01-02T03:13:27.997Z"));
}

TEST(CopilotReader, UserAnswersOfEachKind) {
  struct Case {
    const char* what;
    std::string json;
    std::vector<double> percents;  // of the premium window, none for no window
    std::optional<Credits> credits;
    std::optional<std::string> plan;
  };
  auto premium = [](const std::string& fields) {
    return R"({"copilot_plan":"individual","quota_reset_date":"2027-02-01",)"
           R"("quota_snapshots":{"premium_interactions":{)" +
           fields + "}}}";
  };
  const Case cases[] = {
      {"percent remaining",
       premium(R"("entitlement":300,"remaining":30,"percent_remaining":10)"),
       {90},
       std::nullopt,
       "Pro"},
      {"only the entitlement and what remains",
       premium(R"("entitlement":300,"remaining":75)"),
       {75},
       std::nullopt,
       "Pro"},
      {"overage past the entitlement",
       premium(R"("entitlement":300,"remaining":0,"percent_remaining":-4.2,"overage_count":12)"),
       {100},
       std::nullopt,
       "Pro"},
      {"unlimited",
       premium(R"("entitlement":0,"percent_remaining":100,"unlimited":true)"),
       {},
       std::nullopt,
       "Pro"},
      {"billed by use",
       R"({"copilot_plan":"business","token_based_billing":true,"quota_snapshots":)"
       R"({"premium_interactions":{"entitlement":8000,"remaining":5600,"percent_remaining":70}}})",
       {30},
       Credits{.balance = 5600},
       "Business"},
      {"billed by use without a cap",
       R"({"copilot_plan":"enterprise","token_based_billing":true,"quota_snapshots":)"
       R"({"premium_interactions":{"unlimited":true}}})",
       {},
       Credits{.isUnlimited = true},
       "Enterprise"},
      {"no snapshots at all", R"({"copilot_plan":"free","login":"x"})", {}, std::nullopt, "Free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Reading> reading = CopilotReader::readingFromUser(c.json);
    ASSERT_TRUE(reading);
    std::vector<double> percents;
    for (const UsageLimit& l : reading->limits) percents.push_back(l.percentUsed);
    EXPECT_EQ(percents, c.percents);
    EXPECT_EQ(reading->credits, c.credits);
    EXPECT_EQ(reading->identity.plan, c.plan);
  }
  // The day alone stands for its midnight in UTC.
  EXPECT_EQ(CopilotReader::readingFromUser(cases[0].json)->limits[0].resetsAt,
            at("2027-02-01T00:00:00Z"));
  // A field of the wrong kind spoils the answer, not the process.
  EXPECT_EQ(CopilotReader::readingFromUser(R"({"copilot_plan":7})"), std::nullopt);
  EXPECT_EQ(CopilotReader::readingFromUser("[]"), std::nullopt);
}

TEST(CopilotReader, TheNewestCachedAccountWins) {
  auto entry = [](const char* retrieved, const char* login, int percentRemaining) {
    return std::string(R"({"schemaVersion":1,"retrievedAt":")") + retrieved +
           R"(","response":{"login":")" + login +
           R"(","quota_snapshots":{"premium_interactions":{"percent_remaining":)" +
           std::to_string(percentRemaining) + "}}}}";
  };
  std::string text = "// Disposable cache\n{\"copilotUserCache\":{\"v1:a\":" +
                     entry("2027-01-02T03:00:00.000Z", "newer", 20) +
                     ",\"v1:b\":" + entry("2027-01-01T03:00:00.000Z", "older", 90) +
                     R"(,"v1:c":{"retrievedAt":"2027-01-03T00:00:00Z","response":"broken"}}})";
  std::optional<Reading> reading = CopilotReader::readingFromUserCache(text);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->identity.name, "newer");
  EXPECT_EQ(reading->limits.at(0).percentUsed, 80);
  EXPECT_EQ(reading->written, at("2027-01-02T03:00:00Z"));

  // Strict JSON after the comments still has to be JSON.
  EXPECT_EQ(CopilotReader::readingFromUserCache("// only a comment\n"), std::nullopt);
  TempDir home;
  EXPECT_TRUE(CopilotReader::read(home.path()).isEmpty());
}

}  // namespace
