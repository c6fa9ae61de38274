#include "kit/models/Pace.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tidemark {

namespace {

constexpr Seconds recentSpan{3600};
constexpr double averageFromShare = 0.05;

// Percent per second from the first and last of the readings taken in the last hour of the
// current window, when there are two at different moments.
std::optional<double> recentRate(std::span<const PercentReading> history, Date windowStart,
                                 Date now) {
  std::vector<PercentReading> recent;
  for (const PercentReading& r : history)
    if (r.at >= std::max(windowStart, now - recentSpan) && r.at <= now) recent.push_back(r);
  if (recent.size() < 2) return std::nullopt;
  std::ranges::sort(recent, {}, &PercentReading::at);
  Seconds span = recent.back().at - recent.front().at;
  if (span <= Seconds(0)) return std::nullopt;
  return (recent.back().percent - recent.front().percent) / span.count();
}

}  // namespace

std::optional<Pace> pace(const UsageLimit& limit, std::span<const PercentReading> history,
                         Date now) {
  if (!limit.windowLength || !limit.resetsAt || !(limit.percentUsed > 0)) return std::nullopt;
  const double length = *limit.windowLength;
  if (!(length > 0)) return std::nullopt;
  const Date reset = *limit.resetsAt;
  const double elapsed = std::clamp(length - (reset - now).count(), 0.0, length);

  Pace p;
  p.evenPercent = 100 * elapsed / length;
  p.ahead = limit.percentUsed - p.evenPercent;

  std::optional<double> rate = recentRate(history, reset - Seconds(length), now);
  if (!rate && elapsed >= averageFromShare * length) rate = limit.percentUsed / elapsed;
  if (!rate) return p;
  p.rate = rate;

  const double remaining = std::max(100 - limit.percentUsed, 0.0);
  std::optional<Date> full;
  if (remaining == 0)
    full = now;
  else if (*rate > 0)
    full = now + Seconds(remaining / *rate);
  if (full && *full < reset) {
    p.forecast = Pace::Forecast::runsOut;
    p.runsOutAt = full;
  } else {
    p.forecast = Pace::Forecast::lasts;
  }
  return p;
}

}  // namespace tidemark
