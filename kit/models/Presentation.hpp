// The presentation rules that every view of a snapshot shares (the widget, the panel line, the
// tray), apart from any drawing: which windows are live at an instant, when the data counts as
// stale, how the time left reads, and a window's short title. Every rule takes the instant; none
// reads the clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/models/Snapshot.hpp"
#include "kit/models/UsageLimit.hpp"
#include "kit/support/Date.hpp"

namespace tidemark {

// The snapshot's windows as they stand at `now`, in the snapshot's order: a window whose reset
// has passed is replaced by its successor (same agent, title and length, 0 % used, the new
// reset, no full name) when the agent was active since and the successor's end can be told,
// and left out otherwise.
std::vector<UsageLimit> liveLimits(const Snapshot& snapshot, Date now);

// "as of 14:05" (the locale's hour and minute of readAt; "as of 02:05 PM" where the locale has
// a 12-hour clock, whose marker is never dropped) once now lies more than 600 seconds
// after the snapshot's readAt; nothing before, and nothing for a readAt in the future.
std::optional<std::string> staleNote(const Snapshot& snapshot, Date now);

// The time until the reset ("2h 15m", "3d 4h", "1m"), or "—" without a reset ahead.
std::string timeLeft(const UsageLimit& limit, Date now);

// The title with " · all models" shortened to " · all", after the account's name and " · " for a
// window of one of several accounts (UsageLimit::accountName).
std::string shortTitle(const UsageLimit& limit);

}  // namespace tidemark
