#include "kit/support/ISODate.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace tidemark::ISODate {

namespace {

// Reads exactly `count` digits at `at`, advancing it.
bool digits(std::string_view text, size_t& at, int count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (int i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool literal(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<Date> parse(std::optional<std::string_view> maybe) {
  if (!maybe) return std::nullopt;
  std::string_view text = *maybe;
  size_t at = 0;
  int year, month, day, hour, minute, second;
  if (!digits(text, at, 4, year) || !literal(text, at, '-') || !digits(text, at, 2, month) ||
      !literal(text, at, '-') || !digits(text, at, 2, day) ||
      !(literal(text, at, 'T') || literal(text, at, 't')) || !digits(text, at, 2, hour) ||
      !literal(text, at, ':') || !digits(text, at, 2, minute) || !literal(text, at, ':') ||
      !digits(text, at, 2, second))
    return std::nullopt;
  double fraction = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    size_t start = at;
    double scale = 0.1;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (literal(text, at, 'Z') || literal(text, at, 'z')) {
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int sign = text[at] == '+' ? 1 : -1;
    ++at;
    int oh, om;
    if (!digits(text, at, 2, oh) || !literal(text, at, ':') || !digits(text, at, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    offsetMinutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  using namespace std::chrono;
  year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)),
                     std::chrono::day(unsigned(day))};
  // A leap second (60) is accepted as RFC 3339 allows and lands on the next second.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  double seconds = duration_cast<std::chrono::seconds>(sys_days(ymd).time_since_epoch()).count() +
                   hour * 3600.0 + minute * 60.0 + second + fraction - offsetMinutes * 60.0;
  // An offset can carry a date of year 0000 or 9999 out of the four-digit years; such a date
  // could never be written back, so it is refused here rather than spoil a whole document.
  if (!canFormat(dateFromSeconds(seconds))) return std::nullopt;
  return dateFromSeconds(seconds);
}

bool canFormat(Date date) {
  // 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z in seconds since 1970.
  double seconds = secondsSince1970(date);
  return std::isfinite(seconds) && seconds >= -62167219200.0 && seconds < 253402300800.0;
}

std::string format(Date date) {
  using namespace std::chrono;
  double whole = std::floor(secondsSince1970(date));
  auto secs = sys_seconds(std::chrono::seconds(static_cast<long long>(whole)));
  auto dayPoint = floor<days>(secs);
  year_month_day ymd(dayPoint);
  hh_mm_ss<std::chrono::seconds> time(secs - dayPoint);
  char buffer[64];  // room for any value the fields can hold, so nothing is ever cut
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), long(time.hours().count()),
                long(time.minutes().count()), static_cast<long long>(time.seconds().count()));
  return buffer;
}

}  // namespace tidemark::ISODate
