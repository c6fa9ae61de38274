// The short texts the widget and the kit show for counts, durations, percentages, money and
// clock times. Nothing is localised but the date parts of `clock`.
//
// The header is free of ICU. `money`, `clock` and `moment` rest on it and are defined by the
// kit's ICU library (FormatICU.cpp), which every program but the lean front links; the front
// defines `clock` and `moment` itself, from the locale's clock face, and links no ICU at all.
// The forms that take a calendar are in FormatICU.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
// days ahead, else day and month ("27 Mar"), in the user's locale, calendar and time zone. The
// hour has two digits; a 12-hour locale keeps its marker ("02:59 PM"), and the C and POSIX
// locales give a 24-hour clock.
std::string clock(Date date, Date now);

// A past instant, such as when a snapshot was read: the time ("09:05") on now's day, else day,
// month and time ("30 Mar 09:05"), with the year when it is not now's; the same clock rules.
std::string moment(Date date, Date now);

}  // namespace tidemark::Format
