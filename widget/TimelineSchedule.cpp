#include "widget/TimelineSchedule.hpp"

namespace tidemark::widget::TimelineSchedule {

std::optional<std::size_t> entryOnShow(const Timeline& timeline, Date now) {
  if (timeline.entries.empty()) return std::nullopt;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < timeline.entries.size(); ++i)
    if (timeline.entries[i].date <= now) shown = i;
  return shown;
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
  if (auto next = nextEntryDate(timeline, now)) return next;
  return timeline.entries.back().date;
}

}  // namespace tidemark::widget::TimelineSchedule
