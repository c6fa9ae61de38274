// How a host walks a timeline: which entry is on show at an instant, when the next one is due,
// and when the reload policy asks for a new timeline. Pure functions of the timeline and `now`.
#pragma once

#include <cstddef>
#include <optional>

#include "kit/support/Date.hpp"
#include "widget/TimelineProvider.hpp"

namespace tidemark::widget::TimelineSchedule {

// The last entry whose date has come; the first while none has (the host shows something at
// once). Absent for an empty timeline.
std::optional<std::size_t> entryOnShow(const Timeline& timeline, Date now);

// The date of the first entry still to come; absent when every entry's date has come.
std::optional<Date> nextEntryDate(const Timeline& timeline, Date now);

// `atEnd`: a new timeline is due once the last entry's date has come (an empty timeline is due
// at once).
bool reloadDue(const Timeline& timeline, Date now);

// When the host has to look again: the next entry's date, else the last entry's date (the
// reload); absent for an empty timeline.
std::optional<Date> nextWakeUp(const Timeline& timeline, Date now);

}  // namespace tidemark::widget::TimelineSchedule
