// Format's forms that take an ICU calendar, for the programs that place days themselves (the
// history chart), and the clock face that lets a program without ICU show the same clock. Part
// of the kit's ICU library: only a file that links ICU anyway includes this header.
#pragma once

#include <unicode/calendar.h>

#include <optional>
#include <string>

#include "kit/models/ClockFace.hpp"
#include "kit/models/Format.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::Format {

// Format::clock's text with `calendar` deciding the days and carrying the time zone.
std::string clock(Date date, Date now, const icu::Calendar& calendar);

// Format::moment's text with `calendar`.
std::string moment(Date date, Date now, const icu::Calendar& calendar);

// A day of a chart's axis: its weekday and day of the month in the user's locale ("Mon 21", or
// "21 Mon" where the locale puts the day first), in `calendar`'s time zone.
std::string day(Date date, const icu::Calendar& calendar);

// The user's locale's clock as tables, for a program that shows the same texts without ICU;
// absent when the locale's calendar is not the Gregorian one, or ICU cannot make a text.
std::optional<ClockFace> clockFace();

}  // namespace tidemark::Format
