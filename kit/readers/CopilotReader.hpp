// Copilot CLI's allowance, plan and login, read from the answer of GitHub's Copilot user request
// ("copilot_internal/user"), which Copilot CLI keeps whole in its cache file and which the account
// fetch asks for itself. The running conversations are CopilotConversations.hpp.
//
// Stateless; nothing is reported: what cannot be read is left out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/models/Reading.hpp"

namespace tidemark::CopilotReader {

// The title of the monthly allowance of premium requests.
inline constexpr std::string_view premiumTitle = "Monthly \u00b7 premium requests";

// Copilot CLI's cache of its user answers: "copilot-user-cache.json" in the folder that
// COPILOT_CACHE_HOME names (an absolute path), as Copilot CLI honours it, else in ".cache/copilot"
// under `home`.
std::filesystem::path userCacheFile(const std::filesystem::path& home);

// The reading of one user answer (a JSON object): the plan ("copilot_plan", named as Copilot CLI
// names its plans: "individual" is "Pro", "individual_pro" "Pro+"), the login as the name, and
// the premium requests' snapshot ("quota_snapshots" → "premium_interactions") as a monthly
// window titled premiumTitle, used 100 − "percent_remaining" percent, resetting at
// "quota_reset_date_utc"; an unlimited snapshot is no window (nothing runs out). Where the account
// is billed by use ("token_based_billing"), the snapshot counts AI credits and its "remaining" is
// also the balance (Copilot's own unit: no currency; unlimited where the snapshot is). No written
// date. Absent when `json` is no object.
std::optional<Reading> readingFromUser(std::string_view json);

// The reading of the cache file's text (comment lines allowed, as Copilot CLI writes them): its
// newest entry by "retrievedAt" (one per account the
// CLI signed in with), dated by it. Absent when the text holds no entry that reads.
std::optional<Reading> readingFromUserCache(std::string_view text);

// The reading of Copilot CLI under `home` (its cache file); empty when it cannot be read.
Reading read(const std::filesystem::path& home);

}  // namespace tidemark::CopilotReader
