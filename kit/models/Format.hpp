// The short texts the widget and the kit show for counts, durations, percentages, money and
// clock times. Nothing is localised but the date parts of `clock`.
#pragma once

#include <unicode/calendar.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/models/ClockFace.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::Format {

// 2500000 → "2.5M", 1500 → "1K", 999 → "999" (zero and negative counts unchanged).
std::string compact(int64_t count);

// Time left: "1d 1h", "23h 59m", "2m"; under a minute (and zero or negative) "1m". With
// `coarse` only the largest unit shows. (The description's `short`, a keyword in C++.)
// Seconds are truncated toward zero; a value that is not a number counts as 0 and one beyond
// the 64-bit range as the range's end, so every double gives a text.
std::string shortDuration(double seconds, bool coarse);

// The nearest whole percent, halves away from zero, unclamped: 42.5 → "43%". A value that is
// not a number gives "0%"; one beyond the 64-bit range is clamped to it.
std::string percent(double value);

// The amount to the cent, with no decimals when it is whole: "$12", "€12.50", "CHF 3.10".
std::string money(double amount, std::string_view currency);

// A reset instant: the time ("09:05") on now's day, weekday and time ("Tue 09:05") up to six
// days ahead, else day and month ("27 Mar"), in the user's locale. The hour has two digits; a
// 12-hour locale keeps its marker ("02:59 PM"), and the C and POSIX locales give a 24-hour
// clock. `calendar` decides the days and carries the time zone.
std::string clock(Date date, Date now, const icu::Calendar& calendar);
// The same with the user's current calendar and time zone.
std::string clock(Date date, Date now);

// A day of a chart's axis: its weekday and day of the month in the user's locale ("Mon 21", or
// "21 Mon" where the locale puts the day first), in `calendar`'s time zone.
std::string day(Date date, const icu::Calendar& calendar);

// A past instant, such as when a snapshot was read: the time ("09:05") on now's day, else day,
// month and time ("30 Mar 09:05"), with the year when it is not now's; the same clock rules.
std::string moment(Date date, Date now, const icu::Calendar& calendar);
std::string moment(Date date, Date now);

// The user's locale's clock as tables, for a program that shows the same texts without ICU;
// absent when the locale's calendar is not the Gregorian one, or ICU cannot make a text.
std::optional<ClockFace> clockFace();

}  // namespace tidemark::Format
