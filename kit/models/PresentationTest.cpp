#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

#include "kit/models/Format.hpp"
#include "kit/models/Presentation.hpp"

namespace tidemark {
namespace {

const Date now = dateFromSeconds(1'800'000'000);

Date at(double secondsFromNow) {
  return now + Seconds(secondsFromNow);
}

UsageLimit window(Agent agent, std::string title, double percent, std::optional<Date> resetsAt,
                  std::optional<double> length = 18000) {
  return {agent, std::move(title), percent, resetsAt, length, std::nullopt};
}

Conversation activeAt(Agent agent, Date when) {
  Conversation c;
  c.agent = agent;
  c.id = "c";
  c.name = "c";
  c.lastActivity = when;
  return c;
}

TEST(LiveLimits, KeepsOrderAndReplacesRolledOverWindows) {
  Snapshot snapshot;
  snapshot.readAt = now;
  snapshot.limits = {
      window(Agent::claude, "5h", 40, at(-3600)),  // rolled over, active since
      window(Agent::claude, "Extra usage", 31, std::nullopt, std::nullopt),  // no reset: kept
      window(Agent::codex, "5h", 46, at(-60)),  // rolled over, no activity
      window(Agent::claude, "Weekly", 8, now),  // resets exactly now: kept
      window(Agent::cursor, "Monthly", 63, at(100)),
  };
  snapshot.conversations = {activeAt(Agent::claude, at(-1800))};
  snapshot.limits[0].fullName = "a model";
  const auto live = liveLimits(snapshot, now);
  ASSERT_EQ(live.size(), 4u);
  EXPECT_EQ(live[0], window(Agent::claude, "5h", 0, at(-3600 + 18000)));
  EXPECT_EQ(live[1], snapshot.limits[1]);
  EXPECT_EQ(live[2], snapshot.limits[3]);
  EXPECT_EQ(live[3], snapshot.limits[4]);
  EXPECT_TRUE(liveLimits(Snapshot{}, now).empty());
}

TEST(StaleNote, AppearsOnlyAfterTenMinutes) {
  Snapshot snapshot;
  snapshot.readAt = now;
  EXPECT_EQ(staleNote(snapshot, at(600)), std::nullopt);
  EXPECT_EQ(staleNote(snapshot, at(-3600)), std::nullopt);  // read "in the future"
  const auto note = staleNote(snapshot, at(601));
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->starts_with("as of ")) << *note;
  EXPECT_EQ(note->substr(6), Format::clock(now, now));
}

TEST(StaleNote, TheHourIsNeverMistakenForTheOtherHalfOfTheDay) {
  const icu::Locale locale = icu::Locale::getDefault();
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
  Snapshot snapshot;
  snapshot.readAt = at(7 * 3600 - 60);  // 14:59 UTC
  UErrorCode status = U_ZERO_ERROR;
  for (auto [name, note] : {std::pair{"en_US_POSIX", "as of 14:59"},
                            {"en_GB", "as of 14:59"},
                            {"en_US", "as of 02:59\u202FPM"}}) {
    icu::Locale::setDefault(icu::Locale(name), status);
    EXPECT_EQ(staleNote(snapshot, at(8 * 3600)), note) << name;
  }
  icu::Locale::setDefault(locale, status);
  icu::TimeZone::setDefault(*zone);
}

TEST(TimeLeft, ReadsTheDurationOrADash) {
  const std::vector<std::pair<std::optional<Date>, std::string>> cases = {
      {at(8100), "2h 15m"}, {at(3 * 86400 + 4 * 3600 + 59), "3d 4h"},
      {at(30), "1m"},       {now, "\u2014"},
      {at(-5), "\u2014"},   {std::nullopt, "\u2014"}};
  for (const auto& [reset, text] : cases)
    EXPECT_EQ(timeLeft(window(Agent::codex, "5h", 1, reset), now), text);
}

TEST(ShortTitle, ShortensAllModels) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Weekly \u00b7 all models", "Weekly \u00b7 all"},
      {"Weekly \u00b7 Fable", "Weekly \u00b7 Fable"},
      {"Weekly\u00b7all models", "Weekly\u00b7all models"},
      {"5h", "5h"}};
  for (const auto& [title, shown] : cases)
    EXPECT_EQ(shortTitle(window(Agent::claude, title, 1, now)), shown);
}

TEST(ShortTitle, NamesTheAccountOfOneOfSeveralFirst) {
  UsageLimit l = window(Agent::claude, "Weekly \u00b7 all models", 1, now);
  l.account = "me@work.example";
  EXPECT_EQ(shortTitle(l), "me@work.example \u00b7 Weekly \u00b7 all");
  l.accountLabel = "work";
  EXPECT_EQ(shortTitle(l), "work \u00b7 Weekly \u00b7 all");
}

}  // namespace
}  // namespace tidemark
