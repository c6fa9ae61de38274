#include <gtest/gtest.h>

#include "widget/TimelineSchedule.hpp"

namespace tidemark::widget {
namespace {

Timeline fourEntriesFrom(double start) {
  Timeline t;
  for (int i = 0; i < 4; ++i) t.entries.push_back(SnapshotEntry{dateFromSeconds(start + 900 * i)});
  return t;
}

TEST(TimelineSchedule, ShowsTheEntryWhoseDateHasComeAndReloadsAtTheEnd) {
  const Timeline t = fourEntriesFrom(1000);
  const struct {
    double now;
    std::size_t shown;
    std::optional<double> next;
    bool reload;
    double wake;
  } cases[] = {
      {999, 0, 1000, false, 1000},  // made a moment ahead: the first is shown at once
      {1000, 0, 1900, false, 1900},        {1899.5, 0, 1900, false, 1900},
      {1900, 1, 2800, false, 2800},        {3699, 2, 3700, false, 3700},
      {3700, 3, std::nullopt, true, 3700},  // the last entry's date has come: a new timeline
      {9000, 3, std::nullopt, true, 3700},
  };
  for (const auto& c : cases) {
    const Date now = dateFromSeconds(c.now);
    EXPECT_EQ(TimelineSchedule::entryOnShow(t, now), c.shown) << c.now;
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
  EXPECT_TRUE(TimelineSchedule::reloadDue(empty, dateFromSeconds(5)));
  EXPECT_EQ(TimelineSchedule::nextWakeUp(empty, dateFromSeconds(5)), std::nullopt);
}

}  // namespace
}  // namespace tidemark::widget
