#include <gtest/gtest.h>

#include "kit/status/ServiceStatus.hpp"
#include "kit/status/ServiceStatusJson.hpp"
#include "kit/support/ISODate.hpp"

namespace tidemark {
namespace {

const Date now = *ISODate::parse("2026-12-21T09:00:00Z");

TEST(StatusLevel, RawValuesTitlesIssuesAndSeverityOrder) {
  struct Row {
    StatusLevel level;
    std::string_view raw, title;
    bool issue;
  };
  const Row rows[] = {
      {StatusLevel::operational, "operational", "Operational", false},
      {StatusLevel::maintenance, "maintenance", "Under maintenance", false},
      {StatusLevel::unknown, "unknown", "Status unknown", false},
      {StatusLevel::degraded, "degraded", "Degraded performance", true},
      {StatusLevel::partial, "partial", "Partial outage", true},
      {StatusLevel::outage, "outage", "Major outage", true},
  };
  ASSERT_EQ(std::size(rows), allStatusLevels.size());
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(allStatusLevels[i], rows[i].level);
    EXPECT_EQ(rawValue(rows[i].level), rows[i].raw);
    EXPECT_EQ(title(rows[i].level), rows[i].title);
    EXPECT_EQ(isIssue(rows[i].level), rows[i].issue);
    EXPECT_EQ(statusLevelFromRawValue(rows[i].raw), rows[i].level);
    if (i > 0) {
      EXPECT_LT(rows[i - 1].level, rows[i].level);
    }
  }
  EXPECT_EQ(std::max(StatusLevel::maintenance, StatusLevel::operational), StatusLevel::maintenance);
  for (std::string_view other : {"Operational", "major_outage", "", "OUTAGE", "none"})
    EXPECT_EQ(statusLevelFromRawValue(other), std::nullopt) << other;
}

ServiceStatus withComponents(std::vector<StatusComponent> components,
                             std::vector<Incident> incidents = {}) {
  return {.level = StatusLevel::operational,
          .components = std::move(components),
          .incidents = std::move(incidents),
          .checkedAt = now};
}

TEST(ServiceStatus, DetailNamesWatchedIssuesElseTheFirstIncident) {
  using L = StatusLevel;
  Incident first{"i1", "Elevated errors", L::partial, std::nullopt, std::nullopt};
  Incident second{"i2", "Slow logins", L::degraded, std::nullopt, std::nullopt};
  struct Case {
    ServiceStatus status;
    std::optional<std::string> detail;
  } cases[] = {
      {withComponents({{"a", "API", L::outage, true},
                       {"b", "Web", L::partial, false},
                       {"c", "Code", L::degraded, true},
                       {"d", "Docs", L::maintenance, true}}),
       "API, Code"},
      {withComponents({{"a", "API", L::operational, true}}, {first, second}), "Elevated errors"},
      {withComponents({{"a", "API", L::maintenance, true}, {"b", "Web", L::outage, false}}),
       std::nullopt},
      {withComponents({}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status.detail(), c.detail);
  EXPECT_EQ(cases[0].status.watched().size(), 3u);
  EXPECT_EQ(cases[0].status.watched()[1].name, "Code");
}

// What the panel line and the tray say of a service: only a level that is an issue makes one,
// degraded performance apart from the outages, with the level's title and the status's detail.
TEST(ServiceStatus, AnIssueOnlyForALevelThatIsOneWithItsTitleAndDetail) {
  std::map<Agent, ServiceStatus> statuses;
  for (StatusLevel level : allStatusLevels) {
    ServiceStatus s = withComponents({{"a", "API", level, true}});
    s.level = level;
    auto issue = s.issue();
    ASSERT_EQ(issue.has_value(), isIssue(level)) << rawValue(level);
    if (!issue) continue;
    EXPECT_EQ(*issue, (ServiceIssue{.degraded = level == StatusLevel::degraded,
                                    .title = std::string(title(level)),
                                    .detail = "API"}));
  }
  statuses[Agent::claude] = withComponents({});
  statuses[Agent::codex] = withComponents({}, {{"i", "Slow logins", StatusLevel::partial}});
  statuses[Agent::codex].level = StatusLevel::partial;
  EXPECT_EQ(issues(statuses),
            (std::map<Agent, ServiceIssue>{
                {Agent::codex, {.title = "Partial outage", .detail = "Slow logins"}}}));
}

TEST(ServiceStatus, Samples) {
  auto all = ServiceStatus::sampleAll(now);
  ASSERT_EQ(all.size(), allAgents.size());
  EXPECT_EQ(all.at(Agent::codex).detail(), "Codex API");
  EXPECT_EQ(all.at(Agent::copilot).detail(), std::nullopt);
  EXPECT_EQ(all.at(Agent::claude).detail(), std::nullopt);
  EXPECT_EQ(all.at(Agent::cursor).detail(), std::nullopt);
  for (const auto& [agent, s] : all) {
    EXPECT_EQ(s, ServiceStatus::sample(agent, now));
    EXPECT_EQ(s.checkedAt, now - Seconds(40));
    EXPECT_FALSE(s.isFallback);
    for (const auto& c : s.components) EXPECT_EQ(c.id, c.name);
  }
  const auto& codex = all.at(Agent::codex);
  EXPECT_EQ(codex.level, StatusLevel::partial);
  ASSERT_EQ(codex.incidents.size(), 1u);
  EXPECT_EQ(codex.incidents[0].id, "9xz4");
  EXPECT_EQ(codex.incidents[0].startedAt, now - Seconds(1320));
  EXPECT_EQ(all.at(Agent::claude).watched().size(), 2u);
  EXPECT_EQ(all.at(Agent::cursor).updatedAt, now - Seconds(172800));
}

TEST(ServiceStatusJson, WritesTheKeysInOrderAndReadsThemBack) {
  ServiceStatus status = ServiceStatus::sample(Agent::codex, now);
  std::string text = ServiceStatusJson::encode(status);
  EXPECT_EQ(
      text,
      R"({"level":"partial","description":"Partial System Outage","components":[)"
      R"({"id":"Responses","name":"Responses","level":"degraded","isWatched":false},)"
      R"({"id":"Codex Web","name":"Codex Web","level":"operational","isWatched":false},)"
      R"({"id":"Codex API","name":"Codex API","level":"partial","isWatched":true},)"
      R"({"id":"Chat Completions","name":"Chat Completions","level":"operational","isWatched":false}],)"
      R"("incidents":[{"id":"9xz4","name":"Elevated errors for multiple models","impact":"partial",)"
      R"("startedAt":"2026-12-21T08:38:00Z","url":"https://stspg.io/9xz4"}],)"
      R"("updatedAt":"2026-12-21T08:52:00Z","checkedAt":"2026-12-21T08:59:20Z","isFallback":false})");
  EXPECT_EQ(ServiceStatusJson::decode(text), status);
}

TEST(ServiceStatusJson, ADatePastTheYear9999IsLeftOutNotWrittenUnreadably) {
  ServiceStatus status = withComponents({});
  // 10000-01-01T00:30:00Z, as an outside date of 9999-12-31T23:30:00-01:00 comes to.
  status.updatedAt = dateFromSeconds(253'402'300'800.0 + 1800);
  status.incidents = {{"i", "n", StatusLevel::outage, status.updatedAt, std::nullopt}};
  std::string text = ServiceStatusJson::encode(status);
  EXPECT_EQ(text.find("updatedAt"), std::string::npos) << text;
  EXPECT_EQ(text.find("startedAt"), std::string::npos) << text;
  auto decoded = ServiceStatusJson::decode(text);
  ASSERT_TRUE(decoded.has_value()) << text;
  EXPECT_EQ(decoded->updatedAt, std::nullopt);
  EXPECT_EQ(decoded->incidents[0].startedAt, std::nullopt);
}

TEST(ServiceStatusJson, OptionalKeysMayBeMissingAndEveryOtherIsRequired) {
  auto minimal = ServiceStatusJson::decode(
      R"({"level":"unknown","components":[],"incidents":[{"id":"1","name":"n","impact":"outage"}],)"
      R"("checkedAt":"2026-12-21T09:00:00Z","isFallback":true})");
  ASSERT_TRUE(minimal.has_value());
  EXPECT_EQ(minimal->description, std::nullopt);
  EXPECT_EQ(minimal->updatedAt, std::nullopt);
  EXPECT_EQ(minimal->incidents[0].startedAt, std::nullopt);
  EXPECT_EQ(minimal->incidents[0].url, std::nullopt);

  for (
      std::string_view refused : {
          R"({"level":"unknown","components":[],"incidents":[],"isFallback":true})",
          R"({"components":[],"incidents":[],"checkedAt":"2026-12-21T09:00:00Z","isFallback":true})",
          R"({"level":"bad","components":[],"incidents":[],"checkedAt":"2026-12-21T09:00:00Z","isFallback":true})",
          R"({"level":"unknown","components":[{"id":"a","name":"A","level":"outage"}],"incidents":[],"checkedAt":"2026-12-21T09:00:00Z","isFallback":true})",
          R"({"level":"unknown","components":[],"incidents":[],"checkedAt":"yesterday","isFallback":true})",
          R"({"level":"unknown","components":[],"checkedAt":"2026-12-21T09:00:00Z","isFallback":true})",
          R"({"level":"unknown","components":[],"incidents":[],"checkedAt":"2026-12-21T09:00:00Z","isFallback":"no"})",
          R"([])",
      })
    EXPECT_EQ(ServiceStatusJson::decode(refused), std::nullopt) << refused;
}

// The form a host keeps a status in with its entity tag: the tag first and only when there is
// one, then the status's own form; a tag of the wrong type or a status that does not read
// refuses the whole document.
TEST(ServiceStatusJson, ATaggedStatusKeepsItsTagBesideItAndReadsBack) {
  const ServiceStatus status = ServiceStatus::sample(Agent::claude, now);
  const std::string plain = ServiceStatusJson::encode(status);
  for (const std::optional<std::string>& etag :
       {std::optional<std::string>("W/\"5e1\""), std::optional<std::string>()}) {
    const ServiceStatusJson::Tagged tagged{etag, status};
    const std::string text = ServiceStatusJson::encode(tagged);
    EXPECT_EQ(text,
              (etag ? R"({"etag":"W/\"5e1\"",)" : std::string("{")) + R"("status":)" + plain + "}");
    EXPECT_EQ(ServiceStatusJson::decodeTagged(text), tagged);
  }
  for (const std::string& refused :
       {R"({"etag":5,"status":)" + plain + "}", std::string(R"({"etag":"x"})"),
        std::string(R"({"etag":"x","status":{}})"), plain})
    EXPECT_EQ(ServiceStatusJson::decodeTagged(refused), std::nullopt) << refused;
}

}  // namespace
}  // namespace tidemark
