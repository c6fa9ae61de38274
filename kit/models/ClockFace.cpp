#include "kit/models/ClockFace.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "kit/support/Text.hpp"

namespace tidemark {

namespace {

constexpr int daysInYear = 366;
constexpr int minutesInDay = 1440;
constexpr std::string_view faceKind = "tidemark clock face 1";
// The version of the ICU this build makes faces with (its U_ICU_VERSION, which the build gives
// here so that this file, which the front links, includes no ICU header).
constexpr const char* icuVersion = TIDEMARK_ICU_VERSION;

// The day of the (leap) reference year of a month (0-11) and day (1-31).
int dayOfReferenceYear(int month, int day) {
  static constexpr int before[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  return before[month] + day - 1;
}

// The user's local civil time of `date`, as ICU's calendar places it: whole seconds toward the
// past. Absent where the C library has no such time.
std::optional<tm> local(Date date) {
  double seconds = std::floor(secondsSince1970(date));
  if (!(std::abs(seconds) < 1e15)) return std::nullopt;
  time_t t = static_cast<time_t>(seconds);
  tm out{};
  if (!localtime_r(&t, &out)) return std::nullopt;
  return out;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t dayNumber(const tm& t) {
  int64_t y = int64_t(t.tm_year) + 1900 - (t.tm_mon < 2);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yearOfEra = y - era * 400;
  int64_t dayOfYear = (153 * ((t.tm_mon + 10) % 12) + 2) / 5 + t.tm_mday - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

namespace {

// A key of localeKey's form: its three lines, no value holding a line feed.
bool wellFormed(std::string_view key) {
  return std::ranges::count(key, '\n') == 3 && key.ends_with('\n');
}

bool complete(const ClockFace& face) {
  return face.times.size() == minutesInDay && face.days.size() == daysInYear &&
         face.daysWithYear.size() == daysInYear;
}

}  // namespace

std::string ClockFace::clock(Date date, Date now) const {
  auto at = local(date), seen = local(now);
  if (!at || !complete(*this)) return {};
  const std::string& time = times[at->tm_hour * 60 + at->tm_min];
  int64_t days = seen ? dayNumber(*at) - dayNumber(*seen) : 0;
  if (seen && days == 0) return time;
  if (days >= 0 && days <= 6) return weekdays[at->tm_wday] + " " + time;
  return this->days[dayOfReferenceYear(at->tm_mon, at->tm_mday)];
}

std::string ClockFace::moment(Date date, Date now) const {
  auto at = local(date), seen = local(now);
  if (!at || !complete(*this)) return {};
  const std::string& time = times[at->tm_hour * 60 + at->tm_min];
  if (seen && dayNumber(*at) == dayNumber(*seen)) return time;
  int day = dayOfReferenceYear(at->tm_mon, at->tm_mday);
  if (seen && at->tm_year == seen->tm_year) return days[day] + " " + time;
  // The year's digits are the one part of the text that changes with it.
  std::string text = daysWithYear[day], reference = yearDigits(referenceYear);
  if (auto found = text.find(reference); found != std::string::npos)
    text.replace(found, reference.size(), yearDigits(int64_t(at->tm_year) + 1900));
  return text + " " + time;
}

const ClockFace& ClockFace::posix() {
  static const ClockFace face = [] {
    static constexpr const char* weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr int monthLength[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    ClockFace f;
    f.times.reserve(minutesInDay);
    for (int m = 0; m < minutesInDay; ++m) {
      int h = m / 60, mm = m % 60;
      f.times.push_back(
          {char('0' + h / 10), char('0' + h % 10), ':', char('0' + mm / 10), char('0' + mm % 10)});
    }
    for (int d = 0; d < 7; ++d) f.weekdays[d] = weekdayNames[d];
    f.days.reserve(daysInYear);
    f.daysWithYear.reserve(daysInYear);
    for (int month = 0; month < 12; ++month)
      for (int day = 1; day <= monthLength[month]; ++day) {
        std::string text = std::string(monthNames[month]) + " " + std::to_string(day);
        f.days.push_back(text);
        f.daysWithYear.push_back(text + ", " + std::to_string(referenceYear));
      }
    for (int d = 0; d < 10; ++d) f.digits[d] = std::to_string(d);
    return f;
  }();
  return face;
}

std::string ClockFace::localeKey() {
  std::string key;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    key.append(name).append(value ? "=" : " unset").append(value ? value : "").append("\n");
  }
  return key;
}

// ICU takes the first of LC_ALL, LC_MESSAGES and LANG that is set; none, or one that names C or
// POSIX (with a codeset, as in C.UTF-8, but no modifier), is its en_US_POSIX.
bool ClockFace::localeIsPOSIX() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value) continue;
    std::string_view v(value);
    if (v.find('@') != std::string_view::npos) return false;
    v = v.substr(0, v.find('.'));
    return v == "C" || v == "POSIX";
  }
  return true;
}

// The document: its kind, the ICU version and the key, then each text on a line of its own, in
// the order of the members.
std::optional<std::string> ClockFace::encoded(std::string_view key) const {
  std::string out = std::string(faceKind) + "\n" + icuVersion + "\n" + std::string(key);
  bool lines = true;
  auto append = [&](const auto& texts) {
    for (const std::string& t : texts) {
      lines = lines && t.find('\n') == std::string::npos;
      out.append(t).append("\n");
    }
  };
  append(times), append(weekdays), append(days), append(daysWithYear), append(digits);
  if (!lines || !wellFormed(key)) return std::nullopt;
  return out;
}

std::optional<ClockFace> ClockFace::decoded(std::string_view document, std::string_view key) {
  const std::string head = std::string(faceKind) + "\n" + icuVersion + "\n" + std::string(key);
  if (!wellFormed(key) || !document.starts_with(head)) return std::nullopt;
  std::string_view rest = document.substr(head.size());
  auto next = [&rest](std::string& into) {
    size_t feed = rest.find('\n');
    if (feed == std::string_view::npos) return false;
    into.assign(rest.substr(0, feed));
    rest.remove_prefix(feed + 1);
    return true;
  };
  ClockFace face;
  face.times.resize(minutesInDay);
  face.days.resize(daysInYear);
  face.daysWithYear.resize(daysInYear);
  bool read = true;
  auto take = [&](auto& texts) {
    for (std::string& t : texts) read = read && next(t);
  };
  take(face.times), take(face.weekdays), take(face.days), take(face.daysWithYear),
      take(face.digits);
  if (!read || !rest.empty()) return std::nullopt;
  // ICU's texts hold no control character: a face that does was written by someone else, and
  // its texts would reach the terminal with every line.
  auto printable = [](const auto& texts) { return std::ranges::all_of(texts, Text::isPrintable); };
  if (!printable(face.times) || !printable(face.weekdays) || !printable(face.days) ||
      !printable(face.daysWithYear) || !printable(face.digits))
    return std::nullopt;
  return face;
}

}  // namespace tidemark
