#include <gtest/gtest.h>

#include "widget/TimelineSchedule.hpp"

namespace tidemark::widget {
namespace {

Timeline fourEntriesFrom(double start) {
  Timeline t;
  for (int i = 0; i < 4; ++i) t.entries.push_back(SnapshotEntry{dateFromSeconds(start + 900 * i)});
  return t;
}

TEST(TimelineSchedule, ShowsTheEntryWhoseDateHasComeRedrawsItEachMinuteAndReloadsAtTheEnd) {
  Timeline t = fourEntriesFrom(1000);
  t.entries[1].systemIsDark = true;
  const struct {
    double now;
    std::size_t shown;
    double drawnAt;  // the date the drawn entry's times are judged by
    std::optional<double> next;
    bool reload;
    double wake;
  } cases[] = {
      {999, 0, 1000, 1000, false, 1000},  // made a moment ahead: the first is shown at once
      {1000, 0, 1000, 1900, false, 1060},        {1059.9, 0, 1000, 1900, false, 1060},
      {1060, 0, 1060, 1900, false, 1120},    // a minute on: drawn again, dated to that minute
      {1899.5, 0, 1840, 1900, false, 1900},  // the next entry comes before the next minute
      {1900, 1, 1900, 2800, false, 1960},        {3699, 2, 3640, 3700, false, 3700},
      {3700, 3, 3700, std::nullopt, true, 3700},  // the last entry's date has come: a new timeline
      {9000, 3, 8980, std::nullopt, true, 3700},
  };
  for (const auto& c : cases) {
    const Date now = dateFromSeconds(c.now);
    EXPECT_EQ(TimelineSchedule::entryOnShow(t, now), c.shown) << c.now;
    auto drawn = TimelineSchedule::entryToDraw(t, now);
    ASSERT_TRUE(drawn) << c.now;
    EXPECT_EQ(drawn->date, dateFromSeconds(c.drawnAt)) << c.now;
    drawn->date = t.entries[c.shown].date;
    EXPECT_EQ(*drawn, t.entries[c.shown]) << c.now;  // the same entry, only dated anew
    EXPECT_EQ(TimelineSchedule::nextEntryDate(t, now),
              c.next ? std::optional(dateFromSeconds(*c.next)) : std::nullopt)
        << c.now;
    EXPECT_EQ(TimelineSchedule::reloadDue(t, now), c.reload) << c.now;
    EXPECT_EQ(TimelineSchedule::nextWakeUp(t, now), dateFromSeconds(c.wake)) << c.now;
  }
}

TEST(TimelineSchedule, AnEmptyTimelineShowsNothingAndIsDueAtOnce) {
  const Timeline empty;
  EXPECT_EQ(TimelineSchedule::entryOnShow(empty, dateFromSeconds(5)), std::nullopt);
  EXPECT_EQ(TimelineSchedule::entryToDraw(empty, dateFromSeconds(5)), std::nullopt);
  EXPECT_TRUE(TimelineSchedule::reloadDue(empty, dateFromSeconds(5)));
  EXPECT_EQ(TimelineSchedule::nextWakeUp(empty, dateFromSeconds(5)), std::nullopt);
}

}  // namespace
}  // namespace tidemark::widget
