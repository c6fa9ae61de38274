// Format's texts that rest on ICU: the clock's forms in the user's locale and money's currency
// code in upper case; and the clock face that lets a program without ICU show the same clock.
#include "kit/models/FormatICU.hpp"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tidemark::Format {

namespace {

std::string upperCased(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

const std::map<std::string, std::string, std::less<>>& symbols() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"USD", "$"}, {"EUR", "\u20AC"}, {"GBP", "\u00A3"}, {"JPY", "\u00A5"}};
  return table;
}

}  // namespace

std::string money(double amount, std::string_view currency) {
  double v = std::round(amount * 100) / 100;
  int decimals = v == std::round(v) ? 0 : 2;
  std::string format = "%." + std::to_string(decimals) + "f";
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, format.c_str(), v);
  std::string code = upperCased(currency);
  if (auto it = symbols().find(code); it != symbols().end()) return it->second + buffer;
  return code + " " + buffer;
}

namespace {

// The C and POSIX locales (ICU's "en_US_POSIX", or no language at all) ask for no clock of
// their own; their 12-hour default would read as the morning every afternoon.
bool isPOSIX(const icu::Locale& locale) {
  return std::string_view(locale.getVariant()) == "POSIX" ||
         std::string_view(locale.getLanguage()).empty();
}

// The locale's hour-and-minute pattern with the hour as two digits: "HH:mm" in a 24-hour locale
// and in the C and POSIX locales, "hh:mm a" in a 12-hour one. A 12-hour clock keeps its day
// period marker: without it 02:59 could be either end of the day.
icu::UnicodeString hourMinutePattern(const icu::Locale& locale) {
  if (isPOSIX(locale)) return "HH:mm";
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  icu::UnicodeString best = U_SUCCESS(status) ? generator->getBestPattern("jmm", status) : "";
  if (U_FAILURE(status) || best.isEmpty()) best = "HH:mm";
  icu::UnicodeString out;
  bool quoted = false;
  for (int32_t i = 0; i < best.length(); ++i) {
    char16_t c = best[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted && (c == 'h' || c == 'H' || c == 'k' || c == 'K')) {
      while (i + 1 < best.length() && best[i + 1] == c) ++i;
      out.append(c).append(c);
      continue;
    }
    out.append(c);
  }
  return out;
}

std::string formatted(const icu::UnicodeString& pattern, const icu::Locale& locale,
                      const icu::Calendar& calendar, Date date) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  format.setCalendar(calendar);
  icu::UnicodeString text;
  format.format(secondsSince1970(date) * 1000.0, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string skeleton(const char* skeleton, const icu::Locale& locale, const icu::Calendar& calendar,
                     Date date) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return {};
  icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
  if (U_FAILURE(status)) return {};
  return formatted(pattern, locale, calendar, date);
}

// The calendar's day number (Julian day in the calendar's zone) of `date`.
std::optional<int32_t> dayNumber(const icu::Calendar& calendar, Date date) {
  std::unique_ptr<icu::Calendar> c(calendar.clone());
  UErrorCode status = U_ZERO_ERROR;
  c->setTime(secondsSince1970(date) * 1000.0, status);
  int32_t day = c->get(UCAL_JULIAN_DAY, status);
  if (U_FAILURE(status)) return std::nullopt;
  return day;
}

}  // namespace

std::string clock(Date date, Date now, const icu::Calendar& calendar) {
  icu::Locale locale = icu::Locale::getDefault();
  std::string time = formatted(hourMinutePattern(locale), locale, calendar, date);
  auto dateDay = dayNumber(calendar, date), nowDay = dayNumber(calendar, now);
  int64_t days = dateDay && nowDay ? int64_t(*dateDay) - *nowDay : 0;
  if (dateDay && nowDay && days == 0) return time;
  if (days >= 0 && days <= 6) return formatted("EEE", locale, calendar, date) + " " + time;
  return skeleton("dMMM", locale, calendar, date);
}

std::string clock(Date date, Date now) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status) || !calendar) return {};
  return clock(date, now, *calendar);
}

std::string day(Date date, const icu::Calendar& calendar) {
  return skeleton("EEEd", icu::Locale::getDefault(), calendar, date);
}

std::string moment(Date date, Date now, const icu::Calendar& calendar) {
  icu::Locale locale = icu::Locale::getDefault();
  std::string time = formatted(hourMinutePattern(locale), locale, calendar, date);
  if (dayNumber(calendar, date) == dayNumber(calendar, now) && dayNumber(calendar, date))
    return time;
  bool sameYear = skeleton("y", locale, calendar, date) == skeleton("y", locale, calendar, now);
  return skeleton(sameYear ? "dMMM" : "dMMMy", locale, calendar, date) + " " + time;
}

std::string moment(Date date, Date now) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status) || !calendar) return {};
  return moment(date, now, *calendar);
}

std::optional<ClockFace> clockFace() {
  icu::Locale locale = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  // The face's tables are the Gregorian calendar's days; a locale of another calendar keeps
  // ICU's own.
  std::unique_ptr<icu::Calendar> own(icu::Calendar::createInstance(locale, status));
  if (U_FAILURE(status) || !own || std::string_view(own->getType()) != "gregorian")
    return std::nullopt;
  icu::GregorianCalendar utc(icu::TimeZone::getGMT()->clone(), locale, status);
  if (U_FAILURE(status)) return std::nullopt;
  const int64_t referenceStart = 1704067200;  // 2024-01-01T00:00:00Z, a Monday

  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return std::nullopt;
  // One formatter a pattern, each text as `formatted` gives it.
  auto texts = [&](const icu::UnicodeString& pattern, int count, int64_t step) {
    std::vector<std::string> out;
    UErrorCode s = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern, locale, s);
    if (U_FAILURE(s)) return out;
    format.setCalendar(utc);
    for (int64_t i = 0; i < count; ++i) {
      icu::UnicodeString text;
      format.format(static_cast<double>(referenceStart + i * step) * 1000.0, text);
      text.toUTF8String(out.emplace_back());
    }
    return out;
  };
  auto best = [&](const char* skeleton) { return generator->getBestPattern(skeleton, status); };

  ClockFace face;
  face.times = texts(hourMinutePattern(locale), 1440, 60);
  face.days = texts(best("dMMM"), 366, 86400);
  face.daysWithYear = texts(best("dMMMy"), 366, 86400);
  // 2024-01-07 was a Sunday.
  std::vector<std::string> weekdays = texts("EEE", 13, 86400), digits = texts("m", 10, 60);
  if (U_FAILURE(status) || face.times.size() != 1440 || face.days.size() != 366 ||
      face.daysWithYear.size() != 366 || weekdays.size() != 13 || digits.size() != 10)
    return std::nullopt;
  std::copy(weekdays.begin() + 6, weekdays.end(), face.weekdays.begin());
  std::copy(digits.begin(), digits.end(), face.digits.begin());
  // A text that could not be made, or a year the day texts do not show in these digits, would
  // mislead.
  for (const auto* texts : {&face.times, &face.days, &face.daysWithYear})
    for (const std::string& t : *texts)
      if (t.empty()) return std::nullopt;
  const std::string year = face.yearDigits(ClockFace::referenceYear);
  for (const std::string& t : face.daysWithYear)
    if (t.find(year) == std::string::npos) return std::nullopt;
  return face;
}

}  // namespace tidemark::Format
