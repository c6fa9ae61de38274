// Codex's quota windows, credits and plan, read from the newest rollout (the JSON Lines file
// Codex writes per session under "sessions/YYYY/MM/DD"), and the account's e-mail and name from
// its sign-in file. The running conversations are CodexConversations.hpp.
//
// Stateless; nothing is reported: what cannot be read is left out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/models/Date.hpp"
#include "kit/models/Reading.hpp"

namespace tidemark::CodexReader {

// How much of the newest rollout is read: its last 512 KiB.
inline constexpr std::uint64_t rateLimitTailBytes = 524288;

// The reading of the Codex folder `folder` (normally ~/.codex): the latest rate-limit report of
// the newest rollout with its modification date, and e-mail, name and plan from the sign-in
// ".codex/auth.json" under the folder's parent, also when its token has expired by `now` (the
// rollout's plan, when it has one, wins).
Reading read(const std::filesystem::path& folder, Date now);

// The newest rollout under the "sessions" folder: the greatest name at each of up to three
// levels (names beginning with "." or ending in ".jsonl" are not descended into), then the
// greatest ".jsonl" name there.
std::optional<std::filesystem::path> newestRollout(const std::filesystem::path& sessions);

// Limits, credits and plan from the latest rate-limit report in a rollout's text that has a
// window; no e-mail, no name, no written date.
Reading readingFromTranscript(std::string_view text);

// A window's title from its length in minutes: "Usage" (none or not above 0), "Hourly" (under
// 61), "5h" (under 481), "Daily" (under 1441), "Weekly" (under 10081), else "Monthly".
std::string title(std::optional<double> minutes);

}  // namespace tidemark::CodexReader
