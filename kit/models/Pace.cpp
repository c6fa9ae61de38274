#include "kit/models/Pace.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "kit/support/ISODate.hpp"

namespace tidemark {

namespace {

constexpr Seconds recentSpan{3600};
constexpr double averageFromShare = 0.05;

// The readings of the current window up to now, oldest first.
std::vector<PercentReading> windowReadings(std::span<const PercentReading> history,
                                           Date windowStart, Date now) {
  std::vector<PercentReading> out;
  for (const PercentReading& r : history)
    if (r.at >= windowStart && r.at <= now) out.push_back(r);
  std::ranges::sort(out, {}, &PercentReading::at);
  return out;
}

// Percent per second from the first reading of the last hour to now, when the hour holds two
// readings at different moments. The history keeps only changes, so the window has stayed at
// its present percent since the last one: the rate runs to the present, plateau included.
std::optional<double> recentRate(const std::vector<PercentReading>& readings, double percentNow,
                                 Date now) {
  auto first =
      std::ranges::find_if(readings, [&](const auto& r) { return r.at >= now - recentSpan; });
  if (first == readings.end() || first->at == readings.back().at) return std::nullopt;
  return (percentNow - first->percent) / (now - first->at).count();
}

// Whether the window has stayed flat for longer than `rate` needed to fill it: had it kept that
// rate since its last change it would be full (or a whole point further on) by now, so it is not
// running at that rate any more.
bool stalled(const std::vector<PercentReading>& readings, double percentNow, double rate,
             Date now) {
  if (readings.empty() || readings.back().percent != percentNow) return false;
  const double flat = (now - readings.back().at).count();
  return rate * flat >= std::max(100 - percentNow, 1.0);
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

  const std::vector<PercentReading> readings =
      windowReadings(history, reset - Seconds(length), now);
  std::optional<double> rate = recentRate(readings, limit.percentUsed, now);
  if (!rate && elapsed >= averageFromShare * length) rate = limit.percentUsed / elapsed;
  if (!rate) return p;
  if (*rate > 0 && stalled(readings, limit.percentUsed, *rate, now)) rate = 0;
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

void PrintTo(const PercentReading& r, std::ostream* os) {
  *os << "PercentReading{" << ISODate::format(r.at) << ", " << r.percent << "}";
}

void PrintTo(const Pace& p, std::ostream* os) {
  constexpr const char* forecasts[] = {"unknown", "lasts", "runsOut"};
  *os << "Pace{even=" << p.evenPercent << ", ahead=" << p.ahead
      << ", forecast=" << forecasts[static_cast<int>(p.forecast)]
      << ", runsOutAt=" << (p.runsOutAt ? ISODate::format(*p.runsOutAt) : "-")
      << ", rate=" << (p.rate ? std::to_string(*p.rate) : "-") << "}";
}

}  // namespace tidemark
