// The texts one locale gives the clock's forms (Format::clock and Format::moment), as tables, so
// that a program without ICU (the lean front, which panels start every few seconds) shows the
// very texts ICU gives: the hour and minute of every minute of the day, the weekdays, the day
// and month of every day of a year, with and without the year. The instants are placed in the
// user's time zone by the C library.
//
// The C and POSIX locales have their face built in; any other is made by ICU in the full
// program (Format::clockFace) and kept in a file, keyed by the locale's environment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/support/Date.hpp"

namespace tidemark {

struct ClockFace {
  // The year whose day-and-month-and-year texts `daysWithYear` holds (a leap year, so that
  // every day of every year has its text).
  static constexpr int referenceYear = 2024;

  std::vector<std::string> times;         // "14:05", "02:05 PM": by minute of the day (1440)
  std::array<std::string, 7> weekdays;    // "Sun" first
  std::vector<std::string> days;          // "27 Mar": by day of the reference year (366)
  std::vector<std::string> daysWithYear;  // "27 Mar 2024": the same in the reference year
  std::array<std::string, 10> digits;     // the locale's digits, for the years

  // Format::clock's text of `date` seen at `now`: the time on now's day, weekday and time up to
  // six days ahead, else day and month.
  std::string clock(Date date, Date now) const;
  // Format::moment's: the time on now's day, else day, month (and the year when it is not
  // now's) and time.
  std::string moment(Date date, Date now) const;

  // `year` in the locale's digits ("2024", "٢٠٢٤"). (Inline, as the kit's ICU library, which
  // links nothing of the rest of the kit, checks the faces it makes with it.)
  std::string yearDigits(int64_t year) const {
    std::string text = std::to_string(year < 0 ? -year : year), out = year < 0 ? "-" : "";
    for (char d : text) out += digits[d - '0'];
    return out;
  }

  // The face of the C and POSIX locales (ICU's en_US_POSIX): a 24-hour clock, English names.
  static const ClockFace& posix();

  // The locale's environment as ICU reads it for its default locale (LC_ALL, LC_MESSAGES,
  // LANG), as one text: a face made under another key belongs to another locale.
  static std::string localeKey();
  // Whether that environment names the C or POSIX locale, whose face is built in.
  static bool localeIsPOSIX();

  // The face as a document, under `key` and this build's ICU version (absent when a text or
  // the key holds a line feed); and back, absent when the document is damaged or was made for
  // another key or ICU version (the face is stale).
  std::optional<std::string> encoded(std::string_view key) const;
  static std::optional<ClockFace> decoded(std::string_view document, std::string_view key);

  bool operator==(const ClockFace&) const = default;
};

}  // namespace tidemark
