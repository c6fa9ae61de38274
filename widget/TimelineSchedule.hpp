// How a host walks a timeline: which entry is on show at an instant, when the next one is due,
// and when the reload policy asks for a new timeline. Entries lie 15 minutes apart, but a live
// host redraws the one on show every minute, its date moved on to that minute, so its times
// ("2h 5m" left) never lag. Pure functions of the timeline and `now`.
#pragma once

#include <cstddef>
#include <optional>

#include "kit/support/Date.hpp"
#include "widget/TimelineProvider.hpp"

namespace tidemark::widget::TimelineSchedule {

// The last entry whose date has come; the first while none has (the host shows something at
// once). Absent for an empty timeline.
std::optional<std::size_t> entryOnShow(const Timeline& timeline, Date now);

// How often a live host redraws the entry on show.
inline constexpr Seconds redrawInterval{60};

// What a live host draws at `now`: the entry on show, its date moved on by whole redraw
// intervals to the last one that has come. Absent for an empty timeline.
std::optional<SnapshotEntry> entryToDraw(const Timeline& timeline, Date now);

// The date of the first entry still to come; absent when every entry's date has come.
std::optional<Date> nextEntryDate(const Timeline& timeline, Date now);

// `atEnd`: a new timeline is due once the last entry's date has come (an empty timeline is due
// at once).
bool reloadDue(const Timeline& timeline, Date now);

// When the host has to look again: the next redraw of the entry on show or the next entry's
// date, whichever comes first; once every entry's date has come, the last one's (the reload).
// Absent for an empty timeline.
std::optional<Date> nextWakeUp(const Timeline& timeline, Date now);

}  // namespace tidemark::widget::TimelineSchedule
