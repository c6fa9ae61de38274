#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <memory>

#include "kit/models/Format.hpp"
#include "kit/models/FormatICU.hpp"

namespace tidemark {
namespace {

TEST(Format, Compact) {
  std::pair<int64_t, const char*> cases[] = {
      {0, "0"},          {999, "999"},
      {1000, "1K"},      {1500, "1K"},
      {999999, "999K"},  {1000000, "1.0M"},
      {2500000, "2.5M"}, {12345678, "12.3M"},
      {-5000, "-5000"},  {INT64_MAX, "9223372036854.8M"},
  };
  for (auto [n, text] : cases) EXPECT_EQ(Format::compact(n), text) << n;
}

TEST(Format, ShortDuration) {
  struct Case {
    double seconds;
    const char* fine;
    const char* coarse;
  } cases[] = {
      {-30, "1m", "1m"},   {0, "1m", "1m"},        {59, "1m", "1m"},          {60, "1m", "1m"},
      {119, "1m", "1m"},   {125, "2m", "2m"},      {3599, "59m", "59m"},      {3600, "1h", "1h"},
      {3659, "1h", "1h"},  {3660, "1h 1m", "1h"},  {86399, "23h 59m", "23h"}, {86400, "1d", "1d"},
      {89999, "1d", "1d"}, {90000, "1d 1h", "1d"}, {3659.99, "1h", "1h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format::shortDuration(c.seconds, false), c.fine) << c.seconds;
    EXPECT_EQ(Format::shortDuration(c.seconds, true), c.coarse) << c.seconds;
  }
}

TEST(Format, ShortAndPercentGiveATextForEveryDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Format::shortDuration(std::nan(""), false), "1m");
  EXPECT_EQ(Format::shortDuration(-inf, false), "1m");
  EXPECT_EQ(Format::shortDuration(inf, true), "106751991167300d");
  EXPECT_EQ(Format::shortDuration(1e300, true), "106751991167300d");
  EXPECT_EQ(Format::percent(std::nan("")), "0%");
  EXPECT_EQ(Format::percent(inf), "9223372036854775807%");
  EXPECT_EQ(Format::percent(-1e300), "-9223372036854775808%");
}

TEST(Format, Percent) {
  std::pair<double, const char*> cases[] = {{0, "0%"},     {99.5, "100%"}, {42.49, "42%"},
                                            {42.5, "43%"}, {-0.5, "-1%"},  {104.6, "105%"},
                                            {0.4, "0%"}};
  for (auto [x, text] : cases) EXPECT_EQ(Format::percent(x), text) << x;
}

TEST(Format, Money) {
  struct Case {
    double amount;
    const char* currency;
    const char* text;
  } cases[] = {
      {12, "usd", "$12"},       {12.5, "EUR", "\u20AC12.50"}, {0.999, "GBP", "\u00A31"},
      {3.1, "chf", "CHF 3.10"}, {1000, "JPY", "\u00A51000"},  {12, "", " 12"},
      {-5, "USD", "$-5"},       {12.4, "USD", "$12.40"},      {1234567.891, "USD", "$1234567.89"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format::money(c.amount, c.currency), c.text) << c.amount;
}

// clock in a fixed locale and zone, so the expected texts do not depend on the machine.
class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_GB"), status);
    calendar_ = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone("Europe/Berlin"), icu::Locale("en_GB"), status);
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }
  std::string clock(double date, double now) {
    return Format::clock(dateFromSeconds(date), dateFromSeconds(now), *calendar_);
  }
  std::string moment(double date, double now) {
    return Format::moment(dateFromSeconds(date), dateFromSeconds(now), *calendar_);
  }

  icu::Locale saved_;
  std::unique_ptr<icu::Calendar> calendar_;
};

TEST_F(Clock, SameDayWeekdayOrDayAndMonth) {
  const double now = 1'774'944'000;  // Tuesday 2026-03-31 10:00 in Berlin (08:00Z)
  EXPECT_EQ(clock(now + 3600 + 300, now), "11:05");
  EXPECT_EQ(clock(now - 3600 * 9 - 55 * 60, now), "00:05");  // earlier the same day
  EXPECT_EQ(clock(now + 86400, now), "Wed 10:00");
  EXPECT_EQ(clock(now + 6 * 86400, now), "Mon 10:00");
  EXPECT_EQ(clock(now + 7 * 86400, now), "7 Apr");
  EXPECT_EQ(clock(now - 86400, now), "30 Mar");
  EXPECT_EQ(clock(now + 14 * 3600, now), "Wed 00:00");  // past midnight in Berlin, not in UTC
}

TEST_F(Clock, AMomentGivesItsDateWhenNotToday) {
  const double now = 1'774'944'000;  // Tuesday 2026-03-31 10:00 in Berlin
  EXPECT_EQ(moment(now - 3600, now), "09:00");
  EXPECT_EQ(moment(now - 11 * 3600, now), "30 Mar 23:00");  // 21:00Z: the day before in Berlin
  EXPECT_EQ(moment(now - 100 * 86400, now), "21 Dec 2025 09:00");
}

TEST_F(Clock, AChartsDayIsItsWeekdayAndDateInTheCalendarsZone) {
  const double now = 1'774'944'000;  // Tuesday 2026-03-31 10:00 in Berlin
  EXPECT_EQ(Format::day(dateFromSeconds(now), *calendar_), "Tue 31");
  EXPECT_EQ(Format::day(dateFromSeconds(now + 14 * 3600), *calendar_), "Wed 1");  // 22:00Z
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  EXPECT_EQ(Format::day(dateFromSeconds(now), *calendar_), "Di., 31.");
}

TEST_F(Clock, TwelveHourLocalesKeepTwoDigitsAndTheirMarker) {
  UErrorCode status = U_ZERO_ERROR;
  const double now = 1'774'944'000;
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  EXPECT_EQ(clock(now + 3600 * 5 + 300, now), "03:05\u202FPM");
  EXPECT_EQ(clock(now + 86400, now), "Wed 10:00\u202FAM");
  EXPECT_EQ(clock(now + 7 * 86400, now), "Apr 7");
  icu::Locale::setDefault(icu::Locale("ko_KR"), status);
  EXPECT_EQ(clock(now + 3600 * 5 + 300, now), "\uC624\uD6C4 03:05");
}

TEST_F(Clock, TheCAndPOSIXLocalesGiveA24HourClock) {
  UErrorCode status = U_ZERO_ERROR;
  const double now = 1'774'944'000;
  for (const char* name : {"en_US_POSIX", "", "und"}) {
    icu::Locale::setDefault(icu::Locale(name), status);
    EXPECT_EQ(clock(now + 3600 * 5 - 60, now), "14:59") << name;
    EXPECT_EQ(clock(now + 86400 + 3600 * 4, now), "Wed 14:00") << name;
  }
}

}  // namespace
}  // namespace tidemark
