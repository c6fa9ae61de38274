#include <gtest/gtest.h>

#include "kit/status/StatusPage.hpp"
#include "kit/support/ISODate.hpp"

namespace tidemark {
namespace {

using L = StatusLevel;
const Date now = *ISODate::parse("2026-12-21T09:00:00Z");

std::optional<ServiceStatus> summary(const std::string& document,
                                     std::vector<std::string_view> watching = {"Claude API"}) {
  return StatusPage::summary(document, watching, now);
}

std::vector<std::string> names(const ServiceStatus& s) {
  std::vector<std::string> out;
  for (const auto& c : s.components) out.push_back(c.name);
  return out;
}

TEST(StatusPage, LevelWordsOfComponentsPagesAndIncidents) {
  struct Row {
    std::optional<std::string_view> word;
    L component, page;
  } rows[] = {
      {"operational", L::operational, L::unknown},
      {"degraded_performance", L::degraded, L::unknown},
      {"partial_outage", L::partial, L::unknown},
      {"major_outage", L::outage, L::unknown},
      {"full_outage", L::outage, L::unknown},
      {"under_maintenance", L::maintenance, L::unknown},
      {"Major_Outage", L::outage, L::unknown},
      {"none", L::unknown, L::operational},
      {"minor", L::unknown, L::degraded},
      {"major", L::unknown, L::partial},
      {"CRITICAL", L::unknown, L::outage},
      {"maintenance", L::unknown, L::maintenance},
      {"outage", L::unknown, L::unknown},
      {"", L::unknown, L::unknown},
      {std::nullopt, L::unknown, L::unknown},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(StatusPage::levelOfComponent(r.word), r.component) << r.word.value_or("(absent)");
    EXPECT_EQ(StatusPage::levelOfPage(r.word), r.page) << r.word.value_or("(absent)");
  }
}

TEST(StatusPage, WatchedComponentsAreThoseWhoseNameBeginsWithAWatchedEntry) {
  auto s = summary(R"j({"components":[
      {"id":"1","name":"Claude API","status":"operational"},
      {"id":"2","name":"  claude api\n","status":"operational"},
      {"id":"3","name":"Claude API (api.anthropic.com)","status":"operational"},
      {"id":"4","name":"The Claude API","status":"operational"},
      {"id":"5","name":"Claude","status":"operational"},
      {"id":"6","name":"Claude API","status":"operational","group":true},
      {"id":"7","name":"   ","status":"operational"},
      {"name":"Claude API no id"},
      {"id":"8"}
  ]})j");
  ASSERT_TRUE(s.has_value());
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& c : s->components) got.emplace_back(c.name, c.isWatched);
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, bool>>{{"Claude API", true},
                                                       {"claude api", true},
                                                       {"Claude API (api.anthropic.com)", true},
                                                       {"The Claude API", false},
                                                       {"Claude", false}}));
  EXPECT_FALSE(s->isFallback);
}

TEST(StatusPage, TheLevelIsTheWorstWatchedOneElseThePagesOwn) {
  struct Case {
    const char* name;
    std::string document;
    std::vector<std::string_view> watching;
    L level;
    bool fallback;
  } cases[] = {
      {"watched all fine, another down",
       R"({"status":{"indicator":"major"},"components":[
           {"id":"a","name":"Claude API","status":"operational"},
           {"id":"b","name":"claude.ai","status":"major_outage"}]})",
       {"Claude API"},
       L::operational,
       false},
      {"nothing watched on the page",
       R"({"status":{"indicator":"minor"},"components":[{"id":"a","name":"Web","status":"operational"}]})",
       {"Codex API"},
       L::degraded,
       true},
      {"only watched components count",
       R"({"status":{"indicator":"critical"},"components":[
           {"id":"a","name":"Codex API","status":"under_maintenance"},
           {"id":"b","name":"Responses","status":"major_outage"}]})",
       {"Codex API"},
       L::maintenance,
       false},
      {"worst of several watched",
       R"({"components":[{"id":"a","name":"CLI","status":"degraded_performance"},
           {"id":"b","name":"IDE","status":"partial_outage"},{"id":"c","name":"IDE tools","status":"operational"}]})",
       {"CLI", "ide"},
       L::partial,
       false},
      {"no status object and nothing watched",
       R"({"components":[{"id":"a","name":"Web","status":"major_outage"}]})",
       {"CLI"},
       L::unknown,
       true},
  };
  for (const auto& c : cases) {
    auto s = summary(c.document, c.watching);
    ASSERT_TRUE(s.has_value()) << c.name;
    EXPECT_EQ(s->level, c.level) << c.name;
    EXPECT_EQ(s->isFallback, c.fallback) << c.name;
  }
  EXPECT_EQ(summary(cases[0].document)->detail(), std::nullopt);
}

TEST(StatusPage, ComponentsComeInThePagesDisplayOrder) {
  struct Case {
    const char* name;
    std::string components;
    std::vector<std::string> order;
  } cases[] = {
      {"by position",
       R"([{"id":"c","name":"C","position":3},{"id":"a","name":"A","position":1},{"id":"b","name":"B","position":2}])",
       {"A", "B", "C"}},
      {"equal positions keep document order; none goes last",
       R"([{"id":"n","name":"None"},{"id":"x","name":"X","position":2},{"id":"y","name":"Y","position":2},{"id":"w","name":"W","position":1}])",
       {"W", "X", "Y", "None"}},
      {"no position at all keeps document order",
       R"([{"id":"b","name":"B"},{"id":"a","name":"A"}])",
       {"B", "A"}},
      {"a group's children follow the group's position, then their own",
       R"([{"id":"g2","name":"Models","position":2,"group":true,"components":["m1","m2"]},
           {"id":"m2","name":"Sonnet","position":2,"group_id":"g2"},
           {"id":"t","name":"Console","position":3},
           {"id":"a2","name":"API EU","position":2,"group_id":"g1"},
           {"id":"m1","name":"Opus","position":1,"group_id":"g2"},
           {"id":"g1","name":"API","position":1,"group":true,"components":["a1","a2"]},
           {"id":"a1","name":"API US","position":1,"group_id":"g1"}])",
       {"API US", "API EU", "Opus", "Sonnet", "Console"}},
      {"a group id that names no component counts as top level",
       R"([{"id":"b","name":"B","position":2,"group_id":"missing"},{"id":"a","name":"A","position":1}])",
       {"A", "B"}},
      {"a repeated id does not fail the page",
       R"([{"id":"a","name":"A1","position":5},{"id":"b","name":"B","position":3},{"id":"a","name":"A2","position":1}])",
       {"B", "A1", "A2"}},
      {"an element whose position is not an integer is dropped alone",
       R"([{"id":"a","name":"A","position":"1"},{"id":"b","name":"B","position":1.5},{"id":"c","name":"C","position":2},{"id":"d","name":"D","group_id":7}])",
       {"C", "D"}},
  };
  for (const auto& c : cases) {
    auto s = summary(R"({"components":)" + c.components + "}");
    ASSERT_TRUE(s.has_value()) << c.name;
    EXPECT_EQ(names(*s), c.order) << c.name;
  }
}

TEST(StatusPage, IncidentsAreOneLineWithTheirStartAndLink) {
  std::string longName(200, 'x');
  auto s = summary(R"({"status":{"indicator":"minor"},"incidents":[
      {"id":"1","name":"  **Elevated** errors\non `opus`  ","impact":"major",
       "started_at":"2026-12-21T08:00:00.123Z","created_at":"2026-12-21T07:00:00Z",
       "shortlink":"https://stspg.io/abc"},
      {"id":"2","name":"Slow logins","impact":"minor","started_at":"soon",
       "created_at":"2026-12-21T07:30:00+01:00","shortlink":"not a link"},
      {"id":"3","name":")" +
                   longName + R"(","impact":"weird"},
      {"id":"4","name":"   "},
      {"name":"no id"},
      {"id":"5","name":7},
      {"id":"6","name":"Spaces in link","shortlink":"https://stspg.io/a b"}
  ]})");
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->incidents.size(), 4u);
  EXPECT_EQ(s->incidents[0],
            (Incident{"1", "Elevated errors on opus", L::partial,
                      ISODate::parse("2026-12-21T08:00:00.123Z"), "https://stspg.io/abc"}));
  EXPECT_EQ(s->incidents[1], (Incident{"2", "Slow logins", L::degraded,
                                       ISODate::parse("2026-12-21T06:30:00Z"), std::nullopt}));
  EXPECT_EQ(s->incidents[2].name, std::string(140, 'x'));
  EXPECT_EQ(s->incidents[2].impact, L::unknown);
  EXPECT_EQ(s->incidents[2].startedAt, std::nullopt);
  EXPECT_EQ(s->incidents[3].url, std::nullopt);
  EXPECT_EQ(s->detail(), "Elevated errors on opus");
}

TEST(StatusPage, WhatADocumentMustHoldToGiveAStatus) {
  EXPECT_EQ(summary("{}"), std::nullopt);
  EXPECT_EQ(summary("not json"), std::nullopt);
  EXPECT_EQ(summary("[]"), std::nullopt);
  EXPECT_EQ(summary(R"({"components":[{"id":"g","name":"Group","group":true}]})"), std::nullopt);
  for (std::string wrong :
       {R"({"status":{"indicator":"none"},"components":{}})",
        R"({"status":{"indicator":"none"},"incidents":"none"})", R"({"status":"fine"})",
        R"({"status":{"indicator":3}})", R"({"status":{"indicator":"none"},"page":[]})",
        R"({"status":{"indicator":"none"},"page":{"updated_at":5}})"})
    EXPECT_EQ(summary(wrong), std::nullopt) << wrong;

  auto onlyStatus =
      summary(R"({"status":{"indicator":"major","description":"  Partial System Outage \n"},
      "page":{"id":"x","updated_at":"2026-12-21T08:52:00.5-05:00"},"scheduled_maintenances":[1]})");
  ASSERT_TRUE(onlyStatus.has_value());
  EXPECT_EQ(*onlyStatus, (ServiceStatus{.level = L::partial,
                                        .description = "Partial System Outage",
                                        .updatedAt = ISODate::parse("2026-12-21T13:52:00.5Z"),
                                        .checkedAt = now,
                                        .isFallback = true}));
  EXPECT_EQ(summary(R"({"status":{"description":" \t\n"}})")->description, "");
  EXPECT_EQ(summary(R"({"status":{}})")->description, std::nullopt);
  EXPECT_EQ(summary(R"({"status":null,"components":[{"id":"a","name":"Claude API"}]})")->level,
            L::unknown);
}

}  // namespace
}  // namespace tidemark
