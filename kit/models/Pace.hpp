// The pace of a quota window: how far its use is ahead of an even spread over the window, and
// whether it runs out before it starts over.
//
// For a window of length L with a reset, at a moment `now` inside it: elapsed e = L − (reset −
// now), held within 0…L; the even pace is 100·e/L percent, and `ahead` the percent used less the
// even pace, in points. The forecast takes the rate of the window's own readings of the last 60
// minutes when there are at least two, from the first of them to now (the history keeps only
// changes, so the time since the last one is a plateau at the present percent), else the
// window's average rate (percent used / e) once e is at least 5 % of L, and gives the time until
// 100 %: before the reset the window runs out then, else it lasts. A window that has stayed flat
// since its last reading for longer than that rate needed to fill it is not moving (rate 0). No
// length, no reset or nothing used: no pace.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>

#include "kit/models/UsageLimit.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

// One earlier reading of the window's percent (a line of the history).
struct PercentReading {
  Date at;
  double percent = 0;

  bool operator==(const PercentReading&) const = default;
};

struct Pace {
  enum class Forecast {
    unknown,  // too early in the window, and too few recent readings, to tell
    lasts,    // 100 % comes after the reset, or never at this rate
    runsOut,  // 100 % comes before the reset, at `runsOutAt`
  };

  double evenPercent = 0;  // the percent an even spread would have used by now
  double ahead = 0;        // percent used less evenPercent, in points (negative: behind)
  Forecast forecast = Forecast::unknown;
  std::optional<Date> runsOutAt;  // when the window reaches 100 % (runsOut only)
  std::optional<double> rate;     // the forecast's percent per second (absent: unknown)

  bool operator==(const Pace&) const = default;
};

// The pace of `limit` at `now`, from its own earlier readings (any order; readings from before
// the current window began are not used).
std::optional<Pace> pace(const UsageLimit& limit, std::span<const PercentReading> history,
                         Date now);

// Print the records' fields, for test failures.
void PrintTo(const PercentReading& reading, std::ostream* os);
void PrintTo(const Pace& pace, std::ostream* os);

}  // namespace tidemark
