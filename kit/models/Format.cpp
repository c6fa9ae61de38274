#include "kit/models/Format.hpp"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace tidemark::Format {

namespace {

// Truncation toward zero that is defined for every double.
int64_t truncated(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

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

std::string compact(int64_t n) {
  char buffer[32];
  if (n >= 1000000) {
    std::snprintf(buffer, sizeof buffer, "%.1fM", static_cast<double>(n) / 1000000);
    return buffer;
  }
  if (n >= 1000) return std::to_string(n / 1000) + "K";
  return std::to_string(n);
}

std::string shortDuration(double seconds, bool coarse) {
  int64_t s = std::max<int64_t>(truncated(seconds), 0);
  int64_t d = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60;
  if (s >= 86400)
    return h == 0 || coarse ? std::to_string(d) + "d"
                            : std::to_string(d) + "d " + std::to_string(h) + "h";
  if (s >= 3600)
    return m == 0 || coarse ? std::to_string(h) + "h"
                            : std::to_string(h) + "h " + std::to_string(m) + "m";
  return std::to_string(m == 0 ? 1 : m) + "m";
}

std::string percent(double value) { return std::to_string(truncated(std::round(value))) + "%"; }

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

}  // namespace tidemark::Format
