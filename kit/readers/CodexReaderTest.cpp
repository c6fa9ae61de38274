#include <gtest/gtest.h>

#include "kit/readers/CodexReader.hpp"
#include "kit/support/FileTail.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace tidemark;
using tidemark::testing::TempDir;
using tidemark::testing::tokenWithClaims;
using tidemark::testing::writeFile;

namespace {

// A token-count event as Codex writes it, with `limits` as its "rate_limits".
std::string tokenCount(std::string_view limits, int ordinal = 1) {
  return R"({"timestamp":"2025-06-15T10:00:00.000Z","ordinal":)" + std::to_string(ordinal) +
         R"(,"type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)" +
         std::string(limits) + "}}\n";
}

const std::string twoWindows =
    R"({"primary":{"used_percent":12,"window_minutes":300,"resets_at":1750000000},)"
    R"("secondary":{"used_percent":40,"window_minutes":10080},)"
    R"("credits":{"has_credits":false,"unlimited":false,"balance":"0"},"plan_type":"pro"})";

TEST(CodexReader, WindowsOfTheLatestReportWithAWindow) {
  std::string text = R"({"type":"session_meta","payload":{"id":"s"}})"
                     "\n" +
                     tokenCount(R"({"primary":{"used_percent":99,"window_minutes":300}})") +
                     tokenCount(twoWindows, 2) +
                     R"({"type":"response_item","ordinal":3,"payload":{"type":"message"}})"
                     "\n" +
                     tokenCount("null", 4) +
                     tokenCount(R"({"credits":{"unlimited":true},"plan_type":"plus"})", 5) +
                     tokenCount(R"({"primary":{"used_percent":"12"}})", 6) +  // wrong type
                     R"({"type":"a_kind_from_a_newer_codex","payload":{"rate_limits":[]}})"
                     "\n" +
                     R"({"type":"event_msg","payload":{"rate_limits":)";  // half-written
  Reading reading = CodexReader::readingFromTranscript(text);
  EXPECT_EQ(reading.limits,
            (std::vector<UsageLimit>{
                {Agent::codex, "5h", 12, dateFromSeconds(1750000000), 18000, std::nullopt},
                {Agent::codex, "Weekly", 40, std::nullopt, 604800, std::nullopt}}));
  // A later report without windows hides none, and is the newer word on credits and plan.
  EXPECT_EQ(reading.credits, (Credits{std::nullopt, "", true}));
  EXPECT_EQ(reading.identity, (Identity{"Plus", std::nullopt, std::nullopt}));
  EXPECT_EQ(reading.written, std::nullopt);
}

UsageLimit codexLimit(std::string title, double percent, std::optional<double> reset,
                      std::optional<double> length, std::optional<std::string> fullName = {}) {
  return {Agent::codex, std::move(title),
          percent,      reset ? std::optional<Date>(dateFromSeconds(*reset)) : std::nullopt,
          length,       std::move(fullName)};
}

// Reports as current releases write them: the account's limit and a model's own.
std::string limitReport(std::string_view idAndName, double fiveHour, double weekly) {
  return R"({)" + std::string(idAndName) + R"("primary":{"used_percent":)" +
         std::to_string(fiveHour) +
         R"(,"window_minutes":300,"resets_at":1750010000},"secondary":{"used_percent":)" +
         std::to_string(weekly) +
         R"(,"window_minutes":10080,"resets_at":1750500000},"credits":null,"plan_type":"plus"})";
}
const std::string account = R"("limit_id":"codex","limit_name":null,)";
const std::string spark = R"("limit_id":"codex_bengalfox","limit_name":"GPT-5.3-Codex-Spark",)";

TEST(CodexReader, EachLimitHasItsOwnReports) {
  const std::optional<std::string> sparkName = "GPT-5.3-Codex-Spark";
  const std::vector<UsageLimit> accountAndSpark = {
      codexLimit("5h", 35, 1750010000, 18000),
      codexLimit("5h \u00B7 Spark", 0, 1750010000, 18000, sparkName),
      codexLimit("Weekly", 12, 1750500000, 604800),
      codexLimit("Weekly \u00B7 Spark", 0, 1750500000, 604800, sparkName)};
  struct Case {
    const char* what;
    std::string text;
    std::vector<UsageLimit> limits;
  } cases[] = {
      {"a model's report after the account's does not replace it",
       tokenCount(limitReport(account, 35, 12)) + tokenCount(limitReport(spark, 0, 0)),
       accountAndSpark},
      {"the account's report without a limit id, as older releases write it",
       tokenCount(limitReport("", 35, 12)) + tokenCount(limitReport(spark, 0, 0)), accountAndSpark},
      {"each limit's latest report with a window wins",
       tokenCount(limitReport(spark, 50, 50)) + tokenCount(limitReport(account, 80, 80)) +
           tokenCount(limitReport(spark, 0, 0)) + tokenCount(limitReport(account, 35, 12)) +
           tokenCount(R"({"limit_id":"codex","primary":null,"secondary":null})"),
       accountAndSpark},
      {"a model's report alone gives only its scoped windows",
       tokenCount(limitReport(spark, 5, 6)),
       {codexLimit("5h \u00B7 Spark", 5, 1750010000, 18000, sparkName),
        codexLimit("Weekly \u00B7 Spark", 6, 1750500000, 604800, sparkName)}},
      {"a model's limit without a name is named by its id",
       tokenCount(limitReport(R"("limit_id":"codex_bengalfox",)", 5, 6)),
       {codexLimit("5h \u00B7 codex_bengalfox", 5, 1750010000, 18000),
        codexLimit("Weekly \u00B7 codex_bengalfox", 6, 1750500000, 604800)}},
      {"a name of blanks gives no windows",
       tokenCount(limitReport(R"("limit_id":"x","limit_name":"  ",)", 5, 6)),
       {}},
  };
  for (const auto& c : cases) {
    Reading reading = CodexReader::readingFromTranscript(c.text);
    EXPECT_EQ(reading.limits, c.limits) << c.what;
    if (!c.limits.empty()) {
      EXPECT_EQ(reading.identity.plan, "Plus") << c.what;
    }
  }
  // Credits and plan are the account's, also where a model's report is newer.
  Reading reading = CodexReader::readingFromTranscript(tokenCount(twoWindows) +
                                                       tokenCount(limitReport(spark, 0, 0)));
  EXPECT_EQ(reading.identity.plan, "Pro");
}

TEST(CodexReader, OlderReleasesGiveResetsInSecondsFromTheReportsTime) {
  // The report's "timestamp" is 2025-06-15T10:00:00Z, 1749981600 seconds since 1970.
  struct Case {
    const char* what;
    std::string window;
    UsageLimit limit;
  } cases[] = {
      {"seconds from the report's time",
       R"({"used_percent":20,"window_minutes":300,"resets_in_seconds":3600})",
       codexLimit("5h", 20, 1749985200, 18000)},
      {"the 5-hour window a minute short",
       R"({"used_percent":20,"window_minutes":299,"resets_in_seconds":0})",
       codexLimit("5h", 20, 1749981600, 18000)},
      {"the weekly window a minute short",
       R"({"used_percent":3.5,"window_minutes":10079,"resets_in_seconds":86400.5})",
       codexLimit("Weekly", 3.5, 1750068000.5, 604800)},
      {"a reset time wins over seconds",
       R"({"used_percent":20,"window_minutes":300,"resets_at":1750010000,"resets_in_seconds":5})",
       codexLimit("5h", 20, 1750010000, 18000)},
      {"other lengths stay as written", R"({"used_percent":20,"window_minutes":298})",
       codexLimit("5h", 20, std::nullopt, 17880)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        CodexReader::readingFromTranscript(tokenCount(R"({"primary":)" + c.window + "}")).limits,
        std::vector<UsageLimit>{c.limit})
        << c.what;
  // Without a readable time of its own, a report's seconds count from nothing: no reset.
  for (std::string timestamp : {R"("timestamp":"yesterday",)", R"()"}) {
    std::string line =
        "{" + timestamp +
        R"("type":"event_msg","payload":{"type":"token_count","rate_limits":)"
        R"({"primary":{"used_percent":20,"window_minutes":300,"resets_in_seconds":60}}}})";
    EXPECT_EQ(CodexReader::readingFromTranscript(line).limits,
              std::vector<UsageLimit>{codexLimit("5h", 20, std::nullopt, 18000)})
        << line;
  }
}

TEST(CodexReader, WindowsNeedAPercentAndAPositiveLength) {
  Reading reading = CodexReader::readingFromTranscript(
      tokenCount(R"({"primary":{"window_minutes":300,"resets_at":1},)"
                 R"("secondary":{"used_percent":7.5,"window_minutes":0}})"));
  // Codex writes a secondary window of 0 minutes where the account has none.
  EXPECT_EQ(reading.limits, std::vector<UsageLimit>{});
  EXPECT_EQ(
      CodexReader::readingFromTranscript(tokenCount(R"({"primary":{"used_percent":7.5}})")).limits,
      (std::vector<UsageLimit>{{Agent::codex, "Usage", 7.5}}));
  EXPECT_EQ(CodexReader::readingFromTranscript("no limits here\n"), Reading{});
  EXPECT_EQ(CodexReader::readingFromTranscript(""), Reading{});
}

TEST(CodexReader, CreditsRule) {
  struct Case {
    std::string credits;
    std::optional<Credits> expected;
  } cases[] = {
      {R"({"unlimited":true})", Credits{std::nullopt, "", true}},
      {R"({"unlimited":true,"balance":"3"})", Credits{3, "", true}},
      {R"({"has_credits":true,"balance":0})", std::nullopt},
      {R"({"balance":"0"})", std::nullopt},
      {R"({"balance":"12.5"})", Credits{12.5, "", false}},
      {R"({"balance":12.5})", Credits{12.5, "", false}},
      {R"({"balance":"lots"})", std::nullopt},
      {R"({"balance":-1})", std::nullopt},
  };
  for (const auto& c : cases) {
    Reading reading = CodexReader::readingFromTranscript(tokenCount(
        R"({"primary":{"used_percent":1,"window_minutes":300},"credits":)" + c.credits + "}"));
    ASSERT_EQ(reading.limits.size(), 1u) << c.credits;
    EXPECT_EQ(reading.credits, c.expected) << c.credits;
  }
}

TEST(CodexReader, Titles) {
  struct Case {
    std::optional<double> minutes;
    std::string title;
  } cases[] = {{std::nullopt, "Usage"},
               {0, "Usage"},
               {-5, "Usage"},
               {1, "Hourly"},
               {60, "Hourly"},
               {60.5, "Hourly"},
               {61, "5h"},
               {300, "5h"},
               {480, "5h"},
               {481, "Daily"},
               {1440, "Daily"},
               {1441, "Weekly"},
               {10080, "Weekly"},
               {10081, "Monthly"},
               {43200, "Monthly"}};
  for (const auto& c : cases)
    EXPECT_EQ(CodexReader::title(c.minutes), c.title) << c.minutes.value_or(-999);
}

TEST(CodexReader, NewestRolloutDescendsByName) {
  TempDir dir;
  fs::path sessions = dir / "sessions";
  writeFile(sessions / "2025/06/30/rollout-2025-06-30T23-00-00-a.jsonl", "");
  writeFile(sessions / "2025/07/01/rollout-2025-07-01T08-00-00-b.jsonl", "");
  writeFile(sessions / "2025/07/01/rollout-2025-07-01T09-00-00-c.jsonl", "");
  writeFile(sessions / "2025/07/01/zz-notes.txt", "");  // a stray file in the day folder
  writeFile(sessions / ".DS_Store", "");
  writeFile(sessions / "2025/.hidden/x.jsonl", "");
  EXPECT_EQ(CodexReader::newestRollout(sessions),
            sessions / "2025/07/01/rollout-2025-07-01T09-00-00-c.jsonl");

  // A stray file whose name sorts last is descended into, and then nothing is found.
  writeFile(sessions / "2025/07/zz.txt", "");
  EXPECT_EQ(CodexReader::newestRollout(sessions), std::nullopt);
  EXPECT_EQ(CodexReader::newestRollout(dir / "missing"), std::nullopt);

  // Rollouts lying higher up are found where the descent stops.
  TempDir flat;
  writeFile(flat / "sessions/a.jsonl", "");
  writeFile(flat / "sessions/b.jsonl", "");
  EXPECT_EQ(CodexReader::newestRollout(flat / "sessions"), flat / "sessions/b.jsonl");
}

TEST(CodexReader, ACompressedRolloutIsReadLikeAPlainOne) {
  TempDir home;
  fs::path folder = home / ".codex";
  fs::path sessions = folder / "sessions";
  writeFile(sessions / "2025/05/01/rollout-2025-05-01T08-00-00-a.jsonl",
            tokenCount(R"({"primary":{"used_percent":80,"window_minutes":300}})"));
  // A Free plan's month outlives a week: its newest rollout may be compressed already.
  fs::path compressed = sessions / "2025/05/20/rollout-2025-05-20T08-00-00-b.jsonl.zst";
  std::string padding(CodexReader::rateLimitTailBytes, 'x');
  std::string text =
      tokenCount(R"({"primary":{"used_percent":70,"window_minutes":43200}})") + padding + "\n" +
      tokenCount(R"({"primary":{"used_percent":12,"window_minutes":43200},"plan_type":"free"})");
  writeFile(compressed, tidemark::testing::zstdCompressed(text, 2));
  EXPECT_EQ(CodexReader::newestRollout(sessions), compressed);

  Reading reading = CodexReader::read(folder, dateFromSeconds(1750000000));
  EXPECT_EQ(reading.limits,
            (std::vector<UsageLimit>{codexLimit("Monthly", 12, std::nullopt, 2592000)}));
  EXPECT_EQ(reading.identity.plan, "Free");
  EXPECT_EQ(reading.written, FileTail::modificationDate(compressed));
  // Only the last 512 KiB of the text count, as for a plain rollout.
  EXPECT_EQ(CodexReader::rolloutTail(compressed, CodexReader::rateLimitTailBytes),
            FileTail::cutText(text.substr(text.size() - CodexReader::rateLimitTailBytes), true));

  // A damaged one gives no windows, and the older plain rollouts are not asked instead.
  writeFile(compressed, "not zstd");
  EXPECT_TRUE(CodexReader::read(folder, dateFromSeconds(1750000000)).limits.empty());
}

TEST(CodexReader, ReadTakesTheNewestRolloutAndTheSignIn) {
  TempDir home;
  fs::path folder = home / ".codex";
  writeFile(folder / "sessions/2025/06/14/rollout-old.jsonl",
            tokenCount(R"({"primary":{"used_percent":80,"window_minutes":300}})"));
  fs::path newest = folder / "sessions/2025/06/15/rollout-new.jsonl";
  // More than the tail: the reading must come from the last 512 KiB.
  std::string padding(CodexReader::rateLimitTailBytes, 'x');
  writeFile(newest, tokenCount(R"({"primary":{"used_percent":70,"window_minutes":300}})") +
                        padding + "\n" + tokenCount(twoWindows));
  std::string idToken = tokenWithClaims(
      R"({"email":"me@example.com","name":"Me","https://api.openai.com/auth":{"chatgpt_plan_type":"plus"}})");
  auto auth = [&](std::string_view accessClaims) {
    writeFile(folder / "auth.json",
              R"({"auth_mode":"chatgpt","OPENAI_API_KEY":null,"tokens":{"access_token":")" +
                  tokenWithClaims(accessClaims) + R"(","id_token":")" + idToken + R"("}})");
  };
  Date now = dateFromSeconds(1750000000);

  auth(R"({"exp":1750000001})");
  Reading reading = CodexReader::read(folder, now);
  EXPECT_EQ(reading.limits.size(), 2u);
  EXPECT_EQ(reading.limits[0].percentUsed, 12);
  EXPECT_EQ(reading.identity, (Identity{"Pro", "me@example.com", "Me"}));
  EXPECT_EQ(reading.written, FileTail::modificationDate(newest));
  ASSERT_TRUE(reading.written);

  // An expired token still names the account; the rollout's plan stays over the ID token's.
  auth(R"({"exp":1749999999})");
  EXPECT_EQ(CodexReader::read(folder, now).identity, (Identity{"Pro", "me@example.com", "Me"}));

  // No sessions folder: the sign-in identity still comes through, its plan too.
  auth("{}");
  fs::remove_all(folder / "sessions");
  EXPECT_EQ(CodexReader::read(folder, now),
            (Reading{{}, std::nullopt, Identity{"Plus", "me@example.com", "Me"}, std::nullopt}));
}

// Codex reports one limit at a time: when the newest rollout has only a model's own limit, or
// a report without windows, the account's windows come from an earlier rollout while their
// resets lie ahead; a turn that ended on the reached limit marks the fullest one.
TEST(CodexReader, ReadLooksBackForTheAccountsWindowsAndMarksAReachedOne) {
  TempDir home;
  fs::path folder = home / ".codex";
  const Date now = dateFromSeconds(1750000000);
  writeFile(
      folder / "sessions/2025/06/13/rollout-a.jsonl",
      tokenCount(R"({"primary":{"used_percent":5,"window_minutes":300,"resets_at":1750001000}})"));
  writeFile(
      folder / "sessions/2025/06/14/rollout-b.jsonl",
      tokenCount(R"({"limit_id":"codex","primary":{"used_percent":96,"window_minutes":300,)"
                 R"("resets_at":1750003600},"secondary":{"used_percent":40,"window_minutes":10080,)"
                 R"("resets_at":1749990000}})"));
  fs::path newest = folder / "sessions/2025/06/15/rollout-c.jsonl";
  writeFile(
      newest,
      tokenCount(R"({"limit_id":"codex_bengalfox","limit_name":"GPT-5.3-Codex-Spark",)"
                 R"("primary":{"used_percent":61,"window_minutes":300,"resets_at":1750003600}})"));
  // The weekly window's reset has passed: it is left out, and the rollout before is not asked.
  EXPECT_EQ(CodexReader::read(folder, now).limits,
            (std::vector<UsageLimit>{
                codexLimit("5h", 96, 1750003600, 18000),
                codexLimit("5h \u00B7 Spark", 61, 1750003600, 18000, "GPT-5.3-Codex-Spark")}));

  writeFile(
      newest,
      tokenCount(R"({"limit_id":"codex","primary":null,"secondary":null,"credits":null})") +
          R"({"type":"event_msg","payload":{"type":"task_complete","last_agent_message":null,)"
          R"("error":{"message":"You've hit your usage limit.","codex_error_info":"usage_limit_exceeded"}}})"
          "\n");
  UsageLimit reached = codexLimit("5h", 100, 1750003600, 18000);
  reached.reachedReason = "usage limit reached";
  EXPECT_EQ(CodexReader::read(folder, now).limits, std::vector<UsageLimit>{reached});
  // Once the window has started over it is no longer reached.
  EXPECT_EQ(CodexReader::read(folder, dateFromSeconds(1750003601)).limits,
            std::vector<UsageLimit>{});
  EXPECT_EQ(CodexReader::newestRollouts(folder / "sessions", 2),
            (std::vector<fs::path>{newest, folder / "sessions/2025/06/14/rollout-b.jsonl"}));
}

// What a report itself says was reached marks the fullest window of its limit. The spending-cap
// flag counts only as JSON true; a value of another shape costs the report nothing.
TEST(CodexReader, AReportThatSaysALimitWasReached) {
  auto report = [](std::string_view extra) {
    return tokenCount(R"({"limit_id":"codex","primary":{"used_percent":97,"window_minutes":300,)"
                      R"("resets_at":1750010000},"secondary":{"used_percent":40,)"
                      R"("window_minutes":10080,"resets_at":1750500000},)" +
                      std::string(extra) + "}");
  };
  struct Case {
    const char* extra;
    std::optional<std::string> reason;
  } cases[] = {
      {R"("individual_limit":null,"spend_control_reached":null,"rate_limit_reached_type":null)",
       std::nullopt},
      {R"("rate_limit_reached_type":"workspace_member_usage_limit_reached")",
       "workspace usage limit reached"},
      {R"("rate_limit_reached_type":"workspace_member_credits_depleted")",
       "workspace credits used up"},
      {R"("rate_limit_reached_type":"a_newer_kind")", "a newer kind"},
      {R"("spend_control_reached":true)", "spending cap reached"},
      {R"("spend_control_reached":false)", std::nullopt},
      {R"("spend_control_reached":{"reached":true},"individual_limit":{"limit":5})", std::nullopt},
      // The reached type is the more exact word.
      {R"("spend_control_reached":true,"rate_limit_reached_type":"rate_limit_reached")",
       "rate limit reached"},
  };
  for (const auto& c : cases) {
    std::vector<UsageLimit> limits = CodexReader::readingFromTranscript(report(c.extra)).limits;
    ASSERT_EQ(limits.size(), 2u) << c.extra;
    EXPECT_EQ(limits[0].reachedReason, c.reason) << c.extra;
    EXPECT_EQ(limits[0].percentUsed, c.reason ? 100 : 97) << c.extra;
    EXPECT_EQ(limits[1].reachedReason, std::nullopt) << c.extra;
  }
}

// A plan with a spending cap: its share used is a window of its own, from the amounts (decimal
// text in credits or dollars), else from the percent left; an unlimited cap is none. When the
// cap stopped the turn, the cap is the window that blocks.
TEST(CodexReader, ASpendingCapIsAWindowOfItsOwn) {
  auto report = [](std::string_view cap, std::string_view reached = "null") {
    return tokenCount(R"({"limit_id":"codex","primary":{"used_percent":30,"window_minutes":300,)"
                      R"("resets_at":1750010000},"individual_limit":)" +
                      std::string(cap) + R"(,"spend_control_reached":)" + std::string(reached) +
                      "}");
  };
  auto cap = [](double percent, std::optional<double> reset = 1750600000) {
    return codexLimit("Spending cap", percent, reset, std::nullopt);
  };
  struct Case {
    const char* capJson;
    std::optional<UsageLimit> expected;
  } cases[] = {
      {R"({"unit":"usd","limit":"50.00","used":"12.50","remaining_percent":75,"resets_at":1750600000})",
       cap(25)},
      {R"({"unit":"credit","limit":"unlimited","used":"400","remaining_percent":100,"resets_at":1750600000})",
       std::nullopt},
      // An older server: no unit, the amounts unreadable, only the percent left.
      {R"({"limit":"","used":null,"remaining_percent":64.5,"resets_at":0})",
       cap(35.5, std::nullopt)},
      {R"({"unit":"usd","limit":"0","used":"3"})", std::nullopt},
      {R"("a cap")", std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<UsageLimit> expected = {codexLimit("5h", 30, 1750010000, 18000)};
    if (c.expected) expected.push_back(*c.expected);
    EXPECT_EQ(CodexReader::readingFromTranscript(report(c.capJson)).limits, expected) << c.capJson;
  }

  UsageLimit blocked = cap(100);
  blocked.reachedReason = "spending cap reached";
  EXPECT_EQ(CodexReader::readingFromTranscript(
                report(R"({"unit":"usd","limit":"50","used":"50.10","remaining_percent":0,)"
                       R"("resets_at":1750600000})",
                       "true"))
                .limits,
            (std::vector<UsageLimit>{codexLimit("5h", 30, 1750010000, 18000), blocked}));
}

}  // namespace
