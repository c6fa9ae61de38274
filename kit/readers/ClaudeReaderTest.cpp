#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kit/readers/ClaudeReader.hpp"
#include "kit/support/ISODate.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

using testing::TempDir;
using testing::writeFile;

UsageLimit limit(std::string title, double percent, std::optional<std::string> resetsAt = {},
                 std::optional<double> windowLength = {}) {
  return {.agent = Agent::claude,
          .title = std::move(title),
          .percentUsed = percent,
          .resetsAt = ISODate::parse(resetsAt),
          .windowLength = windowLength};
}

// The shape Claude Code writes today: null windows and keys of its own beside the known ones.
const char* realDocument = R"({
  "five_hour": {"utilization": 42, "resets_at": "2025-06-01T15:00:00.518233+00:00"},
  "seven_day": {"utilization": 7.5, "resets_at": null},
  "seven_day_oauth_apps": null,
  "seven_day_opus": null,
  "seven_day_sonnet": {"utilization": 3, "resets_at": "2025-06-05T10:00:00+00:00"},
  "iguana_necktie": null,
  "extra_usage": {"is_enabled": false, "monthly_limit": null, "used_credits": null,
                  "utilization": null, "currency": null}
})";

TEST(ClaudeReader, LimitsOfUsageDocuments) {
  struct Case {
    std::string what;
    std::string json;
    std::vector<UsageLimit> expected;
  };
  const std::vector<Case> cases = {
      {"the windows of a real document, a model's week under a key of its own",
       realDocument,
       {limit("5h", 42, "2025-06-01T15:00:00.518233Z", 18000),
        limit("Weekly · all models", 7.5, std::nullopt, 604800),
        limit("Weekly · Sonnet", 3, "2025-06-05T10:00:00Z", 604800)}},
      {"every seven_day_ key is a scoped week; null, empty and other shapes are left out",
       R"({"seven_day_opus": {"utilization": 0, "resets_at": null},
           "seven_day_oauth_apps": {"utilization": 1.5},
           "seven_day_sonnet": null, "seven_day_haiku": {"utilization": null},
           "seven_day_": {"utilization": 9}, "seven_day_x": 7, "seven_day_y": {"utilization": "8"},
           "seven_day_Z_": {"utilization": 2, "resets_at": "2025-06-07T00:00:00Z"}})",
       {limit("Weekly · Opus", 0, std::nullopt, 604800),
        limit("Weekly · Oauth Apps", 1.5, std::nullopt, 604800),
        limit("Weekly · Z", 2, "2025-06-07T00:00:00Z", 604800)}},
      {"where a model has both forms the limits list wins",
       R"({"seven_day_opus": {"utilization": 50}, "seven_day_sonnet": {"utilization": 5},
           "limits": [{"kind": "weekly_scoped", "percent": 20,
                       "scope": {"model": {"display_name": "Opus"}}}]})",
       {limit("Weekly · Opus", 20, std::nullopt, 604800),
        limit("Weekly · Sonnet", 5, std::nullopt, 604800)}},
      {"the session window from limits",
       R"({"five_hour": null, "limits": [
            {"kind": "weekly_all", "percent": 11, "resets_at": "2025-06-07T00:00:00Z"},
            {"kind": "session", "group": "g", "percent": 30},
            {"kind": "session", "percent": 99}]})",
       {limit("5h", 30, std::nullopt, 18000),
        limit("Weekly · all models", 11, "2025-06-07T00:00:00Z", 604800)}},
      {"only the first session element counts",
       R"({"five_hour": {"utilization": null},
           "limits": [{"kind": "session"}, {"kind": "session", "percent": 99}]})",
       {}},
      {"scoped weekly windows, one per model, all models left out",
       R"({"limits": [
            {"kind": "weekly_scoped", "percent": 20, "scope": {"model": {"display_name": "Opus"}}},
            {"kind": "weekly_scoped", "percent": 21, "scope": {"model": {"display_name": " opus\t"}}},
            {"kind": "weekly_scoped", "percent": 22, "scope": {"model": {"display_name": "All Models"}}},
            {"kind": "weekly_scoped", "percent": 23, "scope": {"model": {"display_name": "  "}}},
            {"kind": "weekly_scoped", "percent": 24, "scope": null},
            {"kind": "weekly_scoped", "scope": {"model": {"display_name": "Haiku"}}},
            {"kind": "weekly_scoped", "percent": 25, "resets_at": "2025-06-07T00:00:00Z",
             "scope": {"model": {"display_name": " Sonnet 4 "}}},
            {"kind": "monthly", "percent": 26}]})",
       {limit("Weekly · Opus", 20, std::nullopt, 604800),
        limit("Weekly · Sonnet 4", 25, "2025-06-07T00:00:00Z", 604800)}},
      {"scoped names trimmed of blanks of every width, compared in Unicode lower case",
       R"({"limits": [
            {"kind": "weekly_scoped", "percent": 30, "scope": {"model": {"display_name": "\u00a0éclair\u3000"}}},
            {"kind": "weekly_scoped", "percent": 31, "scope": {"model": {"display_name": "ÉCLAIR"}}},
            {"kind": "weekly_scoped", "percent": 32, "scope": {"model": {"display_name": "\u2003ALL MODELS"}}},
            {"kind": "weekly_scoped", "percent": 33, "scope": {"model": {"display_name": "\nNew\n"}}}]})",
       {limit("Weekly · éclair", 30, std::nullopt, 604800),
        limit("Weekly · \nNew\n", 33, std::nullopt, 604800)}},
      {"extra usage from credits used of the cap",
       R"({"extra_usage": {"is_enabled": true, "used_credits": 5, "monthly_limit": 20}})",
       {limit("Extra usage", 25)}},
      {"extra usage from its utilization",
       R"({"extra_usage": {"is_enabled": true, "utilization": 60, "monthly_limit": 0}})",
       {limit("Extra usage", 60)}},
      {"extra usage with a cap of 0",
       R"({"extra_usage": {"is_enabled": true, "used_credits": 5, "monthly_limit": 0}})",
       {}},
      {"extra usage not switched on",
       R"({"extra_usage": {"used_credits": 5, "monthly_limit": 20}})",
       {}},
      {"credits from amounts, each with its own exponent",
       R"({"spend": {"enabled": true, "used": {"amount_minor": 500},
                     "limit": {"amount_minor": 200, "exponent": 1}}})",
       {limit("Credits", 25)}},
      {"credits from the percent when the limit has an amount",
       R"({"spend": {"enabled": true, "percent": 70, "limit": {"amount_minor": 1}}})",
       {limit("Credits", 70)}},
      {"credits percent without a limit amount",
       R"({"spend": {"enabled": true, "percent": 70, "limit": {"currency": "USD"}}})",
       {}},
      {"credits not switched on",
       R"({"spend": {"enabled": false, "used": {"amount_minor": 500},
                     "limit": {"amount_minor": 2000}}})",
       {}},
      {"a cap so small that the percent is no number",
       R"({"spend": {"enabled": true, "used": {"amount_minor": 1e300},
                     "limit": {"amount_minor": 1e-300}}})",
       {}},
      {"windows ordered by length, unbounded ones last",
       R"({"extra_usage": {"is_enabled": true, "utilization": 1},
           "seven_day": {"utilization": 2}, "five_hour": {"utilization": 3},
           "limits": [{"kind": "weekly_scoped", "percent": 4,
                       "scope": {"model": {"display_name": "Opus"}}}]})",
       {limit("5h", 3, std::nullopt, 18000), limit("Weekly · all models", 2, std::nullopt, 604800),
        limit("Weekly · Opus", 4, std::nullopt, 604800), limit("Extra usage", 1)}},
      {"a reset time that is not RFC 3339",
       R"({"five_hour": {"utilization": 1, "resets_at": "tomorrow"}})",
       {limit("5h", 1, std::nullopt, 18000)}},
  };
  for (const Case& c : cases) {
    Reading reading = ClaudeReader::reading(c.json);
    EXPECT_EQ(reading.limits, c.expected) << c.what;
    EXPECT_TRUE(reading.identity.isEmpty()) << c.what;
    EXPECT_EQ(reading.written, std::nullopt) << c.what;
  }
}

// Which window blocks and why: a locked reason on the window or on its "limits" element, or the
// active element used up. The active element short of its limit, a used-up one that is not the
// active one, and keys of other shapes block nothing and spoil nothing.
TEST(ClaudeReader, TheWindowThatBlocksAndWhy) {
  auto reached = [](UsageLimit l, std::string reason) {
    l.reachedReason = std::move(reason);
    return l;
  };
  struct Case {
    std::string what;
    std::string json;
    std::vector<UsageLimit> expected;
  };
  const std::vector<Case> cases = {
      {"the active session element used up, the weekly one critical but not at its limit",
       R"({"limits": [
            {"kind": "session", "percent": 100, "is_active": true, "severity": "critical"},
            {"kind": "weekly_all", "percent": 95, "is_active": false, "severity": "critical"}]})",
       {reached(limit("5h", 100, std::nullopt, 18000), "usage limit reached"),
        limit("Weekly · all models", 95, std::nullopt, 604800)}},
      {"a used-up element that is not the active one, an active one short of its limit",
       R"({"limits": [{"kind": "session", "percent": 100, "is_active": false},
                      {"kind": "weekly_all", "percent": 40, "is_active": true}]})",
       {limit("5h", 100, std::nullopt, 18000),
        limit("Weekly · all models", 40, std::nullopt, 604800)}},
      {"locked reasons on the windows, in words; a blank one still locks",
       R"({"five_hour": {"utilization": 12, "locked_reason": "weekly_limit_reached"},
           "seven_day": {"utilization": 100, "locked_reason": " "},
           "seven_day_opus": {"utilization": 3, "locked_reason": "model_weekly_limit"}})",
       {reached(limit("5h", 12, std::nullopt, 18000), "weekly limit reached"),
        reached(limit("Weekly · all models", 100, std::nullopt, 604800), "locked"),
        reached(limit("Weekly · Opus", 3, std::nullopt, 604800), "model weekly limit")}},
      {"the window's own key gives the percent, its element the reason",
       R"({"five_hour": {"utilization": 99},
           "limits": [{"kind": "session", "percent": 100, "is_active": true},
                      {"kind": "weekly_scoped", "percent": 100,
                       "locked_reason": "opus_weekly", "scope": {"model": {"display_name": "Opus"}}}]})",
       {reached(limit("5h", 99, std::nullopt, 18000), "usage limit reached"),
        reached(limit("Weekly · Opus", 100, std::nullopt, 604800), "opus weekly")}},
      {"a flag and a reason of other shapes are no answer",
       R"({"five_hour": {"utilization": 100, "locked_reason": {"code": 1}},
           "limits": [{"kind": "weekly_all", "percent": 100, "is_active": "yes",
                       "locked_reason": 7}]})",
       {limit("5h", 100, std::nullopt, 18000),
        limit("Weekly · all models", 100, std::nullopt, 604800)}},
  };
  for (const Case& c : cases) EXPECT_EQ(ClaudeReader::reading(c.json).limits, c.expected) << c.what;
}

TEST(ClaudeReader, OneWrongTypeAnywhereSpoilsTheWholeDocument) {
  const std::vector<std::string> documents = {
      R"({"five_hour": {"utilization": 1}, "limits": [{"kind": "session", "percent": "30"}]})",
      R"({"five_hour": {"utilization": "42"}})",
      R"({"five_hour": {"utilization": 1}, "limits": {"kind": "session"}})",
      R"({"five_hour": {"utilization": 1}, "limits": [{"kind": "weekly_scoped", "percent": 2,
                                                     "scope": {"model": "Opus"}}]})",
      R"({"five_hour": {"utilization": 1}, "spend": {"enabled": true,
          "balance": {"amount_minor": 1250, "exponent": 2.5}}})",
      R"({"five_hour": {"utilization": 1}, "extra_usage": {"is_enabled": "yes"}})",
      R"({"five_hour": {"utilization": 1}, "limits": [null]})",
      R"({"five_hour": {"utilization": 1})",
      R"([{"five_hour": {"utilization": 1}}])",
  };
  for (const std::string& json : documents) {
    EXPECT_EQ(ClaudeReader::decodeUsageFile(json), std::nullopt) << json;
    EXPECT_EQ(ClaudeReader::reading(json), Reading{}) << json;
  }
}

TEST(ClaudeReader, CreditsAreAPositiveBalance) {
  struct Case {
    std::string balance;
    std::optional<Credits> expected;
  };
  const std::vector<Case> cases = {
      {R"({"amount_minor": 1250, "exponent": 2})", Credits{12.5, "USD", false}},
      {R"({"amount_minor": 1250})", Credits{12.5, "USD", false}},
      {R"({"amount_minor": 1250, "exponent": 0, "currency": "EUR"})", Credits{1250, "EUR", false}},
      {R"({"amount_minor": 5, "exponent": -1})", Credits{50, "USD", false}},
      {R"({"amount_minor": 0})", std::nullopt},
      {R"({"amount_minor": -100})", std::nullopt},
      {R"({"currency": "USD"})", std::nullopt},
      {R"({"amount_minor": 1e300, "exponent": -100})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string json = R"({"spend": {"balance": )" + c.balance + "}}";
    EXPECT_EQ(ClaudeReader::reading(json).credits, c.expected) << c.balance;
  }
}

TEST(ClaudeReader, ReadsTheCacheAndTheAccountFile) {
  TempDir home;
  std::filesystem::path usage = home / ".claude/cache/usage.json";
  writeFile(usage, realDocument);
  struct timespec times[2] = {{0, 0}, {1748786400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, usage.c_str(), times, 0), 0);
  writeFile(home / ".claude.json",
            R"({"numStartups": 12, "projects": {"/x": {}},
                "oauthAccount": {"emailAddress": "me@example.com", "organizationRole": "admin"}})");

  Reading reading = ClaudeReader::read(home / ".claude", home.path());
  EXPECT_EQ(reading.limits.size(), 3u);
  EXPECT_EQ(reading.written, dateFromSeconds(1748786400));
  EXPECT_EQ(reading.identity, (Identity{.email = "me@example.com"}));

  // An undecodable cache still tells when it was written.
  writeFile(usage, R"({"five_hour": {"utilization": "high"}})");
  ASSERT_EQ(::utimensat(AT_FDCWD, usage.c_str(), times, 0), 0);
  reading = ClaudeReader::read(home / ".claude", home.path());
  EXPECT_TRUE(reading.limits.empty());
  EXPECT_EQ(reading.written, dateFromSeconds(1748786400));
  EXPECT_EQ(reading.identity.email, "me@example.com");

  // No cache at all: nothing but the e-mail.
  std::filesystem::remove(usage);
  EXPECT_EQ(ClaudeReader::read(home / ".claude", home.path()),
            (Reading{.identity = {.email = "me@example.com"}}));
}

TEST(ClaudeReader, IdentityIsEmptyWithoutAReadableAccount) {
  for (std::string account : {R"({"numStartups": 1})", R"({"oauthAccount": null})",
                              R"({"oauthAccount": "me@example.com"})",
                              R"({"oauthAccount": {"emailAddress": 7}})", "not json"}) {
    TempDir home;
    writeFile(home / ".claude.json", account);
    EXPECT_EQ(ClaudeReader::identity(home / ".claude", home.path()), Identity{}) << account;
  }
  TempDir empty;
  EXPECT_EQ(ClaudeReader::identity(empty / ".claude", empty.path()), Identity{});
  EXPECT_EQ(ClaudeReader::read(empty / ".claude", empty.path()), Reading{});
}

// ".claude.json" as Claude Code keeps it once it asked for the account's usage.
std::string accountWithKeptUsage(const std::string& signedIn, const std::string& askedFor,
                                 double fetchedAtMs) {
  return R"({"oauthAccount":{"accountUuid":")" + signedIn +
         R"(","emailAddress":"me@example.com"},"cachedUsageUtilization":{"fetchedAtMs":)" +
         std::to_string(static_cast<long long>(fetchedAtMs)) + R"(,"accountUuid":")" + askedFor +
         R"(","utilization":{"five_hour":{"utilization":23,"resets_at":"2027-01-02T02:00:00Z"},)"
         R"("seven_day":{"utilization":41,"resets_at":"2027-01-05T00:00:00Z"},)"
         R"("seven_day_opus":{"utilization":12,"resets_at":"2027-01-05T00:00:00Z"}}}})";
}

TEST(ClaudeReader, TheKeptUsageAnswerOfTheSignedInAccountIsALocalSource) {
  TempDir home;
  const double fetched = 1798850000000;
  writeFile(home / ".claude.json", accountWithKeptUsage("acc-1", "acc-1", fetched));
  Reading reading = ClaudeReader::read(home / ".claude", home.path());
  EXPECT_EQ(reading.limits, (std::vector<UsageLimit>{
                                limit("5h", 23, "2027-01-02T02:00:00Z", 18000),
                                limit("Weekly · all models", 41, "2027-01-05T00:00:00Z", 604800),
                                limit("Weekly · Opus", 12, "2027-01-05T00:00:00Z", 604800)}));
  EXPECT_EQ(reading.written, dateFromSeconds(fetched / 1000));

  // Another account's answer is none of this one's; the fresher of it and the usage file wins.
  writeFile(home / ".claude.json", accountWithKeptUsage("acc-2", "acc-1", fetched));
  EXPECT_TRUE(ClaudeReader::read(home / ".claude", home.path()).limits.empty());
  writeFile(home / ".claude.json", accountWithKeptUsage("acc-1", "acc-1", fetched));
  std::filesystem::path usage = home / ".claude/cache/usage.json";
  writeFile(usage, R"({"five_hour":{"utilization":90}})");
  for (long long fileDate : {1798840000LL, 1798860000LL}) {
    struct timespec times[2] = {{0, 0}, {fileDate, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, usage.c_str(), times, 0), 0);
    reading = ClaudeReader::read(home / ".claude", home.path());
    ASSERT_FALSE(reading.limits.empty());
    EXPECT_EQ(reading.limits[0].percentUsed, fileDate > fetched / 1000 ? 90 : 23) << fileDate;
  }
}

TEST(ClaudeReader, ThePlanOfTheSignInFileAndAFolderMovedByTheVariable) {
  TempDir home;
  writeFile(home / ".claude/.credentials.json",
            R"({"claudeAiOauth":{"accessToken":"t","expiresAt":1,"subscriptionType":"max",)"
            R"("rateLimitTier":"default_claude_max_5x"}})");
  writeFile(home / ".claude.json", R"({"oauthAccount":{"emailAddress":"me@example.com"}})");
  // An expired sign-in still says which plan it is.
  EXPECT_EQ(ClaudeReader::identity(home / ".claude", home.path()),
            (Identity{.plan = "Max 5x", .email = "me@example.com"}));

  // Under CLAUDE_CONFIG_DIR Claude Code keeps ".claude.json" inside the folder.
  const std::filesystem::path moved = home / "accounts/work";
  writeFile(moved / ".claude.json",
            R"({"oauthAccount":{"emailAddress":"work@example.com","accountUuid":"u-2"}})");
  EXPECT_EQ(ClaudeReader::identity(moved, home.path()),
            (Identity{.email = "work@example.com", .accountId = "u-2"}));
  {
    testing::ScopedVariable variable("CLAUDE_CONFIG_DIR", moved.c_str());
    EXPECT_EQ(folderIn(Agent::claude, home.path()), moved);
  }
  {
    testing::ScopedVariable variable("CLAUDE_CONFIG_DIR", "relative/path");
    EXPECT_EQ(folderIn(Agent::claude, home.path()), home / ".claude");
  }
}

}  // namespace
}  // namespace tidemark
