#include "kit/models/Presentation.hpp"

#include "kit/models/Format.hpp"

namespace tidemark {

std::vector<UsageLimit> liveLimits(const Snapshot& snapshot, Date now) {
  std::vector<UsageLimit> live;
  for (const UsageLimit& limit : snapshot.limits) {
    if (!limit.hasRolledOver(now)) {
      live.push_back(limit);
      continue;
    }
    const auto end = limit.currentWindowEnd(now, snapshot.latestActivity(limit.agent));
    if (!end) continue;
    live.push_back({limit.agent, limit.title, 0, end, limit.windowLength, std::nullopt});
  }
  return live;
}

std::optional<std::string> staleNote(const Snapshot& snapshot, Date now) {
  if (!(now - snapshot.readAt > Seconds(600))) return std::nullopt;
  // The clock format of an instant on its own day is the locale's hour and minute alone, with
  // the 12-hour marker where the locale has one: a bare 02:59 could be either end of the day.
  return "as of " + Format::clock(snapshot.readAt, snapshot.readAt);
}

std::string timeLeft(const UsageLimit& limit, Date now) {
  if (limit.resetsAt && *limit.resetsAt > now)
    return Format::shortDuration((*limit.resetsAt - now).count(), false);
  return "\u2014";
}

std::string shortTitle(const UsageLimit& limit) {
  static constexpr std::string_view longForm = " \u00b7 all models";
  static constexpr std::string_view shortForm = " \u00b7 all";
  std::string title = limit.title;
  for (size_t at = title.find(longForm); at != std::string::npos;
       at = title.find(longForm, at + shortForm.size()))
    title.replace(at, longForm.size(), shortForm);
  // One of several accounts says whose window it is first: "work · 5h".
  if (auto account = limit.accountName()) return *account + " \u00b7 " + title;
  return title;
}

}  // namespace tidemark
