#include <gtest/gtest.h>

#include "kit/status/GoogleCloudStatus.hpp"
#include "kit/support/ISODate.hpp"

using namespace tidemark;

namespace {

const Date now = dateFromSeconds(1'750'000'000);
const std::vector<std::string_view> watching = {"Gemini", "Vertex Gemini"};

// Incidents in the feed's shape: open ones have no "end".
std::string incident(std::string_view id, std::string_view product, std::string_view impact,
                     bool open, std::string_view modified = "2025-06-15T10:00:00+00:00") {
  return R"({"id":")" + std::string(id) + R"(","external_desc":"Errors for )" +
         std::string(product) + R"(","begin":"2025-06-15T09:00:00+00:00",)" +
         (open ? "" : R"("end":"2025-06-15T11:00:00+00:00",)") + R"("modified":")" +
         std::string(modified) + R"(","status_impact":")" + std::string(impact) +
         R"(","severity":"medium","affected_products":[{"title":")" + std::string(product) +
         R"(","id":"p"}],"uri":"incidents/)" + std::string(id) + R"("})";
}

}  // namespace

TEST(GoogleCloudStatus, OpenIncidentsOfWatchedProductsGiveTheLevel) {
  const std::string feed =
      "[" + incident("a1", "Vertex Gemini API", "SERVICE_DISRUPTION", true) + "," +
      incident("a2", "Gemini Code Assist", "SERVICE_INFORMATION", true) + "," +
      incident("a3", "Gemini Code Assist", "SERVICE_OUTAGE", false, "2025-06-15T12:00:00+00:00") +
      "," + incident("a4", "Cloud Storage", "SERVICE_OUTAGE", true) + "]";
  std::optional<ServiceStatus> status = GoogleCloudStatus::summary(feed, watching, now);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->level, StatusLevel::partial);
  EXPECT_EQ(status->description, "Partial outage");
  EXPECT_EQ(status->updatedAt, ISODate::parse("2025-06-15T12:00:00Z"));
  ASSERT_EQ(status->components.size(), 2u);
  EXPECT_EQ(status->components[0], (StatusComponent{"Vertex Gemini API", "Vertex Gemini API",
                                                    StatusLevel::partial, true}));
  EXPECT_EQ(status->components[1].level, StatusLevel::degraded);
  ASSERT_EQ(status->incidents.size(), 2u);
  EXPECT_EQ(status->incidents[0].name, "Errors for Vertex Gemini API");
  EXPECT_EQ(status->incidents[0].url, "https://status.cloud.google.com/incidents/a1");
  EXPECT_EQ(status->incidents[0].startedAt, ISODate::parse("2025-06-15T09:00:00Z"));
  EXPECT_EQ(status->detail(), "Vertex Gemini API, Gemini Code Assist");
}

TEST(GoogleCloudStatus, NoOpenIncidentIsOperationalAndAnythingButAListIsNoFeed) {
  std::optional<ServiceStatus> quiet = GoogleCloudStatus::summary(
      "[" + incident("a3", "Gemini Code Assist", "SERVICE_OUTAGE", false) + "]", watching, now);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->level, StatusLevel::operational);
  EXPECT_TRUE(quiet->components.empty());
  EXPECT_TRUE(quiet->incidents.empty());
  EXPECT_EQ(GoogleCloudStatus::summary("[]", watching, now)->level, StatusLevel::operational);
  for (const char* bad : {"{}", "not json", R"({"status":{}})"})
    EXPECT_EQ(GoogleCloudStatus::summary(bad, watching, now), std::nullopt) << bad;
}

TEST(GoogleCloudStatus, LevelsFromImpactThenSeverity) {
  struct Case {
    std::optional<std::string_view> impact, severity;
    StatusLevel level;
  };
  for (const Case& c : {Case{"SERVICE_OUTAGE", "low", StatusLevel::outage},
                        Case{"SERVICE_DISRUPTION", std::nullopt, StatusLevel::partial},
                        Case{"SERVICE_INFORMATION", "high", StatusLevel::degraded},
                        Case{"SOMETHING_NEW", "high", StatusLevel::unknown},
                        Case{std::nullopt, "high", StatusLevel::outage},
                        Case{std::nullopt, "medium", StatusLevel::partial},
                        Case{std::nullopt, "low", StatusLevel::degraded},
                        Case{std::nullopt, std::nullopt, StatusLevel::unknown}})
    EXPECT_EQ(GoogleCloudStatus::levelOf(c.impact, c.severity), c.level);
}
