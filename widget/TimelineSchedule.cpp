#include "widget/TimelineSchedule.hpp"

#include <algorithm>
#include <cmath>

namespace tidemark::widget::TimelineSchedule {

namespace {

// The entry's date moved on by whole redraw intervals to the last one at or before `now`.
Date redrawDate(Date entryDate, Date now) {
  if (now <= entryDate) return entryDate;
  return entryDate + redrawInterval * std::floor((now - entryDate) / redrawInterval);
}

}  // namespace

std::optional<std::size_t> entryOnShow(const Timeline& timeline, Date now) {
  if (timeline.entries.empty()) return std::nullopt;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < timeline.entries.size(); ++i)
    if (timeline.entries[i].date <= now) shown = i;
  return shown;
}

std::optional<SnapshotEntry> entryToDraw(const Timeline& timeline, Date now) {
  const auto index = entryOnShow(timeline, now);
  if (!index) return std::nullopt;
  SnapshotEntry entry = timeline.entries[*index];
  entry.date = redrawDate(entry.date, now);
  return entry;
}

std::optional<Date> nextEntryDate(const Timeline& timeline, Date now) {
  for (const SnapshotEntry& e : timeline.entries)
    if (e.date > now) return e.date;
  return std::nullopt;
}

bool reloadDue(const Timeline& timeline, Date now) {
  if (timeline.entries.empty()) return true;
  switch (timeline.policy) {
    case ReloadPolicy::atEnd:
      return timeline.entries.back().date <= now;
  }
  return true;
}

std::optional<Date> nextWakeUp(const Timeline& timeline, Date now) {
  if (timeline.entries.empty()) return std::nullopt;
  const auto next = nextEntryDate(timeline, now);
  if (!next) return timeline.entries.back().date;
  const Date shown = timeline.entries[*entryOnShow(timeline, now)].date;
  if (now < shown) return std::min(*next, shown);
  return std::min(*next, redrawDate(shown, now) + redrawInterval);
}

}  // namespace tidemark::widget::TimelineSchedule
