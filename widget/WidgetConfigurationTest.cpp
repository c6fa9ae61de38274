#include <gtest/gtest.h>

#include "kit/store/SnapshotStore.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"
#include "widget/WidgetConfiguration.hpp"

namespace tidemark::widget {
namespace {

using testing::ScopedVariable;
using testing::TempDir;

std::vector<std::string> idsOf(const std::vector<WindowEntity>& entities) {
  std::vector<std::string> ids;
  for (const auto& e : entities) ids.push_back(e.id);
  return ids;
}

// A shared container of its own, with or without a stored snapshot.
class WindowQueryTest : public ::testing::Test {
 protected:
  void store(const std::vector<UsageLimit>& limits) {
    Snapshot s;
    s.readAt = dateFromSeconds(1'800'000'000);
    s.limits = limits;
    ASSERT_FALSE(SnapshotStore(dir.path()).write(s));
  }

  TempDir dir;
  ScopedVariable container{"TIDEMARK_GROUP_CONTAINER", dir.path().c_str()};
};

TEST_F(WindowQueryTest, WithoutADocumentThePickerOffersTheSampleInItsOrder) {
  std::vector<std::string> sample;
  for (const auto& l : Snapshot::sample(currentDate()).limits) sample.push_back(l.id());
  EXPECT_EQ(idsOf(WindowQuery::suggestedEntities()), sample);
  testing::writeFile(dir / "snapshot.json", "{damaged");
  EXPECT_EQ(idsOf(WindowQuery::suggestedEntities()), sample);
}

TEST_F(WindowQueryTest, OffersEveryStoredWindowAsStoredAndReadsAfresh) {
  const Date past = dateFromSeconds(1'000'000'000);  // long rolled over: offered all the same
  store({{Agent::codex, "Weekly", 10, past, 604800, std::nullopt},
         {Agent::claude, "5h", 50, std::nullopt, 18000, std::nullopt},
         {Agent::claude, "5h", 60, std::nullopt, 18000, std::nullopt}});
  const auto options = WindowQuery::suggestedEntities();
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0], (WindowEntity{"codex|Weekly", Agent::codex, "Weekly"}));
  EXPECT_EQ(options[1], options[2]) << "two windows with one id appear twice";
  EXPECT_EQ(options[1].displayTitle(), "Claude \u00B7 5h");

  store({{Agent::cursor, "Monthly", 1, std::nullopt, std::nullopt, std::nullopt}});
  EXPECT_EQ(idsOf(WindowQuery::suggestedEntities()), std::vector<std::string>{"cursor|Monthly"});
}

TEST_F(WindowQueryTest, EntitiesFollowTheSnapshotOrderAndDropUnknownIDs) {
  store({{Agent::claude, "5h", 1, std::nullopt, 18000, std::nullopt},
         {Agent::codex, "5h", 2, std::nullopt, 18000, std::nullopt},
         {Agent::cursor, "Monthly", 3, std::nullopt, std::nullopt, std::nullopt}});
  EXPECT_EQ(idsOf(WindowQuery::entities({"cursor|Monthly", "gone|x", "claude|5h"})),
            (std::vector<std::string>{"claude|5h", "cursor|Monthly"}));
  EXPECT_TRUE(WindowQuery::entities({"claude|Weekly"}).empty());
  EXPECT_EQ(WindowQuery::defaultResult(), std::nullopt);
}

TEST(WindowEntity, FromIDSplitsAtTheFirstBarAndRefusesUnknownAgents) {
  EXPECT_EQ(WindowEntity::fromID("codex|5h \u00B7 Spark"),
            (WindowEntity{"codex|5h \u00B7 Spark", Agent::codex, "5h \u00B7 Spark"}));
  EXPECT_EQ(WindowEntity::fromID("cursor|a|b"), (WindowEntity{"cursor|a|b", Agent::cursor, "a|b"}));
  EXPECT_EQ(WindowEntity::fromID("Claude|5h"), (WindowEntity{"Claude|5h", Agent::claude, "5h"}))
      << "ids compare without regard to case";
  // One of several accounts: its account after a ":", a bar in the account being no title.
  auto work = WindowEntity::fromID("claude:me@work.example|Weekly \u00B7 all models");
  EXPECT_EQ(work, (WindowEntity{"claude:me@work.example|Weekly \u00B7 all models", Agent::claude,
                                "Weekly \u00B7 all models", "me@work.example"}));
  EXPECT_EQ(work->displayTitle(), "Claude \u00B7 me@work.example \u00B7 Weekly \u00B7 all models");
  UsageLimit labelled{
      .agent = Agent::codex, .title = "5h", .account = "a@b.example", .accountLabel = "work"};
  EXPECT_EQ(WindowEntity::from(labelled).displayTitle(), "Codex \u00B7 work \u00B7 5h");
  EXPECT_EQ(WindowEntity::from(labelled).id, "codex:a@b.example|5h");
  for (const char* bad : {"", "claude", "nano|5h", "|5h", "claude:|5h", "nano:a|5h"})
    EXPECT_EQ(WindowEntity::fromID(bad), std::nullopt) << bad;
}

TEST(WidgetThemeOption, RawValuesTitlesAndSchemes) {
  EXPECT_EQ(themeFromRawValue("system"), WidgetThemeOption::system);
  EXPECT_EQ(themeFromRawValue("Dark"), std::nullopt);
  EXPECT_EQ(title(WidgetThemeOption::light), "Light");
  EXPECT_EQ(colorScheme(WidgetThemeOption::system), std::nullopt);
  EXPECT_EQ(colorScheme(WidgetThemeOption::dark), ui::ColorScheme::dark);
  EXPECT_EQ(colorScheme(WidgetThemeOption::light), ui::ColorScheme::light);
}

TEST(ParameterSummary, OnlyTheLargeSizeMentionsActiveConversations) {
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(parameterSummary(WidgetFamily::large),
            (ParameterSummary{"Show ${windows}", Names{"showsActive", "theme"}}));
  EXPECT_EQ(parameterSummary(WidgetFamily::medium),
            (ParameterSummary{"Show ${windows}", Names{"theme"}}));
  EXPECT_EQ(parameterSummary(WidgetFamily::small),
            (ParameterSummary{"Show ${windows}", Names{"theme"}}));

  ConfigureTidemarkWidget fresh;
  EXPECT_EQ(summaryText(fresh, WidgetFamily::small), "Show Windows; Theme: System");
  ConfigureTidemarkWidget chosen{
      WidgetThemeOption::dark,
      std::vector{*WindowEntity::fromID("claude|5h"), *WindowEntity::fromID("codex|Weekly")},
      false};
  EXPECT_EQ(
      summaryText(chosen, WidgetFamily::large),
      "Show Claude \u00B7 5h, Codex \u00B7 Weekly; Show active conversations: off; Theme: Dark");
}

}  // namespace
}  // namespace tidemark::widget
