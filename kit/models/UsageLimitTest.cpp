#include <gtest/gtest.h>

#include <cmath>

#include "kit/models/UsageLimit.hpp"

namespace tidemark {
namespace {

Date at(double seconds) {
  return dateFromSeconds(seconds);
}

UsageLimit window(std::string title, std::optional<double> length,
                  std::optional<Date> resetsAt = std::nullopt) {
  return {Agent::codex, std::move(title), 0, resetsAt, length, std::nullopt};
}

TEST(UsageLimit, IdJoinsAgentAndTitle) {
  EXPECT_EQ(window("Weekly \u00B7 Spark", 604800).id(), "codex|Weekly \u00B7 Spark");
}

TEST(UsageLimit, AnAccountJoinsTheIdAfterTheAgentAndNamesItsRow) {
  UsageLimit l = window("5h", 18000);
  EXPECT_FALSE(l.accountName());
  l.account = "work@example.com";
  EXPECT_EQ(l.id(), "codex:work@example.com|5h");
  EXPECT_EQ(l.accountName(), "work@example.com");
  l.accountLabel = "work";
  EXPECT_EQ(l.id(), "codex:work@example.com|5h");  // the label is for showing only
  EXPECT_EQ(l.accountName(), "work");
}

TEST(UsageLimit, ScopedTitlesHaveADotBetweenBlanks) {
  for (const char* title : {"Weekly \u00B7 all models", "5h \u00B7 Spark", "a \u00B7 b"})
    EXPECT_TRUE(window(title, 1).isScoped()) << title;
  for (const char* title :
       {"5h", "Weekly", "Extra usage", "Weekly\u00B7Spark", "Weekly \u00B7Spark", "Weekly . Spark"})
    EXPECT_FALSE(window(title, 1).isScoped()) << title;
}

TEST(UsageLimit, HasRolledOverOnlyStrictlyAfterItsReset) {
  EXPECT_FALSE(window("x", 1).hasRolledOver(at(1e12)));
  EXPECT_FALSE(window("x", 1, at(100)).hasRolledOver(at(100)));
  EXPECT_TRUE(window("x", 1, at(100)).hasRolledOver(at(100.001)));
  EXPECT_FALSE(window("x", 1, at(100)).hasRolledOver(at(99)));
}

TEST(UsageLimit, CurrentWindowEnd) {
  const double L = 18000, reset = 36000;  // 10:00 on the first day of 1970
  struct Case {
    const char* name;
    std::optional<Date> resetsAt;
    std::optional<double> length;
    double now;
    std::optional<Date> activeSince;
    std::optional<Date> expected;
  } cases[] = {
      {"no reset", std::nullopt, L, reset, at(reset), std::nullopt},
      {"reset ahead", at(reset), L, reset - 900, std::nullopt, at(reset)},
      {"now is the reset, whatever the activity", at(reset), L, reset, std::nullopt, at(reset)},
      {"worked example", at(reset), L, reset + 23400, at(reset + 3600), at(reset + 2 * L)},
      {"activity before the reset", at(reset), L, reset + 23400, at(reset - 1800), std::nullopt},
      {"activity exactly at the reset", at(reset), L, reset + 100, at(reset), std::nullopt},
      {"no activity", at(reset), L, reset + 100, std::nullopt, std::nullopt},
      {"exact multiple goes to the next point", at(reset), L, reset + 2 * L, at(reset + 1),
       at(reset + 3 * L)},
      {"zero length", at(reset), 0.0, reset + 100, at(reset + 50), std::nullopt},
      {"negative length", at(reset), -L, reset + 100, at(reset + 50), std::nullopt},
      {"length not a number", at(reset), std::nan(""), reset + 100, at(reset + 50), std::nullopt},
      {"no length", at(reset), std::nullopt, reset + 100, at(reset + 50), std::nullopt},
  };
  for (const auto& c : cases) {
    UsageLimit limit{Agent::claude, "5h", 10, c.resetsAt, c.length, std::nullopt};
    EXPECT_EQ(limit.currentWindowEnd(at(c.now), c.activeSince), c.expected) << c.name;
  }
}

TEST(UsageLimit, SortedByWindow) {
  auto titles = [](const std::vector<UsageLimit>& limits) {
    std::vector<std::string> out;
    for (const auto& l : limits) out.push_back(l.title);
    return out;
  };
  std::vector<UsageLimit> input = {window("Weekly \u00B7 Spark", 604800),
                                   window("5h \u00B7 Spark", 18000), window("Weekly", 604800),
                                   window("5h", 18000), window("Extra usage", std::nullopt)};
  EXPECT_EQ(titles(sortedByWindow(input)),
            (std::vector<std::string>{"5h", "5h \u00B7 Spark", "Weekly", "Weekly \u00B7 Spark",
                                      "Extra usage"}));
  EXPECT_TRUE(sortedByWindow({}).empty());
  EXPECT_EQ(titles(sortedByWindow({window("b \u00B7 x", 5), window("a \u00B7 y", 5)})),
            (std::vector<std::string>{"b \u00B7 x", "a \u00B7 y"}));
  // A length that is not a number sorts with the windows that have none, in input order.
  EXPECT_EQ(titles(sortedByWindow(
                {window("nan", std::nan("")), window("none", std::nullopt), window("short", 1)})),
            (std::vector<std::string>{"short", "nan", "none"}));
}

}  // namespace
}  // namespace tidemark
