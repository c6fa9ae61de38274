#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/models/Pace.hpp"

namespace tidemark {
namespace {

const Date now = dateFromSeconds(1'800'000'000);
constexpr double hour = 3600;
constexpr double fiveHours = 5 * hour;

Date at(double secondsFromNow) {
  return now + Seconds(secondsFromNow);
}

UsageLimit window(double percent, std::optional<double> resetIn,
                  std::optional<double> length = fiveHours) {
  std::optional<Date> reset;
  if (resetIn) reset = at(*resetIn);
  return {Agent::claude, "5h", percent, reset, length, std::nullopt};
}

TEST(Pace, Table) {
  using enum Pace::Forecast;
  struct Case {
    std::string name;
    UsageLimit limit;
    std::vector<PercentReading> history;
    std::optional<Pace> expected;
  };
  const std::vector<Case> cases = {
      // 1 % of the window gone: too early for the average, no recent readings.
      {"start of a window", window(2, fiveHours - 180), {}, Pace{1, 1, unknown, std::nullopt}},
      // Half the window gone, half used: 100 % lands exactly on the reset, which is not before it.
      {"exactly on pace", window(50, 2.5 * hour), {}, Pace{50, 0, lasts, std::nullopt}},
      // 80 % in the first hour: the average rate (80 % an hour) reaches 100 % in 15 minutes.
      {"far ahead", window(80, 4 * hour), {}, Pace{20, 60, runsOut, at(900)}},
      {"already at 100 %", window(100, 4 * hour), {}, Pace{20, 80, runsOut, now}},
      // The reset has passed: the whole window is elapsed, and it cannot run out before it.
      {"rolled over", window(70, -60), {}, Pace{100, -30, lasts, std::nullopt}},
      {"no length", window(40, hour, std::nullopt), {}, std::nullopt},
      {"no reset", window(40, std::nullopt), {}, std::nullopt},
      {"nothing used", window(0, hour), {}, std::nullopt},
      // The last hour's readings (10 % in 30 minutes) beat the window's average (40 % in 4 h):
      // 60 % to go takes 3 h, after the reset an hour away.
      {"recent readings, lasts",
       window(40, hour),
       {{at(-1800), 30}, {at(0), 40}},
       Pace{80, -40, lasts, std::nullopt}},
      // 30 % in the last 20 minutes: the remaining 30 % takes 20 minutes more, before the reset.
      {"recent readings, runs out",
       window(70, hour),
       {{at(-1200), 40}, {at(-600), 55}, {at(0), 70}, {at(-2 * hour), 1}},
       Pace{80, -10, runsOut, at(1200)}},
      // Readings older than the hour, or from the window before, are not recent: the average.
      {"old readings ignored",
       window(50, 2.5 * hour),
       {{at(-2 * hour), 0}, {at(-3 * hour), 99}},
       Pace{50, 0, lasts, std::nullopt}},
      // Falling or flat readings never reach 100 %.
      {"flat readings",
       window(10, 4 * hour),
       {{at(-600), 10}, {at(0), 10}},
       Pace{20, -10, lasts, std::nullopt}},
      // The history keeps only changes: since 70 % twenty minutes ago the window has been flat,
      // so the rate is 30 % in 30 minutes (not in 10), and the 30 % left take 30 minutes.
      {"plateau to the present",
       window(70, 2 * hour),
       {{at(-1800), 40}, {at(-1200), 70}},
       Pace{60, 10, runsOut, at(1800)}},
      // A jump from 10 % to 90 %, then 13 minutes flat: at its rate it would have been full long
      // ago, so it is not running out.
      {"jumped, then flat",
       window(90, 4 * hour),
       {{at(-840), 10}, {at(-780), 90}},
       Pace{20, 70, lasts, std::nullopt}},
      // No change for 100 minutes: the average (45 % an hour) would have filled it by now.
      {"flat since long before the hour",
       window(90, 3 * hour),
       {{at(-6000), 90}},
       Pace{40, 50, lasts, std::nullopt}},
      // The snapshot is newer than the history's last line: the window moved since, not stalled.
      {"moved since the last line",
       window(80, 2 * hour),
       {{at(-1800), 50}, {at(-1200), 60}},
       Pace{60, 20, runsOut, at(1200)}},
  };
  for (const Case& c : cases) {
    auto got = pace(c.limit, c.history, now);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_NEAR(got->evenPercent, c.expected->evenPercent, 1e-9) << c.name;
    EXPECT_NEAR(got->ahead, c.expected->ahead, 1e-9) << c.name;
    EXPECT_EQ(got->forecast, c.expected->forecast) << c.name;
    ASSERT_EQ(got->runsOutAt.has_value(), c.expected->runsOutAt.has_value()) << c.name;
    if (got->runsOutAt) {
      EXPECT_NEAR(secondsSince1970(*got->runsOutAt), secondsSince1970(*c.expected->runsOutAt), 1e-6)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace tidemark
