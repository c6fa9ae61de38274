// Claude Code's quota cache and account file made into one Reading for the agent `claude`:
// the quota windows, the prepaid balance and the signed-in e-mail. The same decoding of the
// usage document serves the account fetch, whose answer has the same shape.
//
// Stateless; nothing is reported: a missing or undecodable file gives an empty part.
// Claude Code's conversations are read by the same namespace (ClaudeConversations.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Conversation.hpp"
#include "kit/models/Credits.hpp"
#include "kit/models/Identity.hpp"
#include "kit/models/Reading.hpp"
#include "kit/models/UsageLimit.hpp"
#include "kit/readers/ClaudeStatusLine.hpp"

namespace tidemark::ClaudeReader {

// The usage document "cache/usage.json" (and the account's usage answer). Every field is
// optional; keys are Claude Code's own.
struct Window {
  std::optional<double> utilization;    // "utilization": percent used
  std::optional<std::string> resetsAt;  // "resets_at": RFC 3339
  // "locked_reason": why the account may not use the window now; read as text only, another
  // shape is absent.
  std::optional<std::string> lockedReason;
  bool operator==(const Window&) const = default;
};

struct Limit {
  std::optional<std::string> kind;       // "kind": "session", "weekly_all", "weekly_scoped", ...
  std::optional<std::string> group;      // "group": not used further
  std::optional<double> percent;         // "percent"
  std::optional<std::string> resetsAt;   // "resets_at"
  std::optional<std::string> modelName;  // "scope" → "model" → "display_name"
  // "is_active": the window that binds the account now; "locked_reason" as on a window. Both
  // read only in their own type, another shape is absent.
  std::optional<bool> isActive;
  std::optional<std::string> lockedReason;
  bool operator==(const Limit&) const = default;
};

struct ExtraUsage {
  std::optional<bool> isEnabled;        // "is_enabled"
  std::optional<double> monthlyLimit;   // "monthly_limit", in the account's money
  std::optional<double> usedCredits;    // "used_credits", same unit
  std::optional<double> utilization;    // "utilization": percent of the cap
  std::optional<std::string> currency;  // "currency": not used further
  bool operator==(const ExtraUsage&) const = default;
};

struct Money {
  std::optional<double> amountMinor;    // "amount_minor": in minor units (cents)
  std::optional<std::string> currency;  // "currency"
  std::optional<int64_t> exponent;  // "exponent": decimal places of the minor unit, 2 when absent

  // amount_minor ÷ 10^exponent; absent without amount_minor, or when the result is no finite
  // number (an exponent far out of range).
  std::optional<double> amount() const;
  bool operator==(const Money&) const = default;
};

struct Spend {
  std::optional<Money> used;      // "used"
  std::optional<Money> limit;     // "limit"
  std::optional<Money> balance;   // "balance": the remaining prepaid balance
  std::optional<double> percent;  // "percent": of the limit
  std::optional<bool> enabled;    // "enabled"
  bool operator==(const Spend&) const = default;
};

// A weekly window of one scope given under a key of its own ("seven_day_opus"), beside or
// instead of a "weekly_scoped" element of "limits".
struct ScopedWindow {
  std::string scope;  // the key after "seven_day_": "opus", "oauth_apps"
  Window window;
  bool operator==(const ScopedWindow&) const = default;
};

struct UsageFile {
  std::optional<Window> fiveHour;            // "five_hour"
  std::optional<Window> sevenDay;            // "seven_day"
  std::vector<ScopedWindow> sevenDayScoped;  // "seven_day_*": one that is null or of another
                                             // shape is left out
  std::optional<std::vector<Limit>> limits;  // "limits"
  std::optional<ExtraUsage> extraUsage;      // "extra_usage"
  std::optional<Spend> spend;                // "spend"
  bool operator==(const UsageFile&) const = default;
};

// The document, or nothing when it is not JSON or any value anywhere has the wrong type.
std::optional<UsageFile> decodeUsageFile(std::string_view bytes);

// The reading of the agent folder `in` (normally ~/.claude) and the home folder `home`: the
// limits and credits of the usage document (written at its modification date) or of the usage
// answer Claude Code kept in its account file (written when it was fetched), the fresher of the
// two, and the identity. The kept answer counts only when it was asked for the account signed
// in now ("cachedUsageUtilization" → "accountUuid" is "oauthAccount" → "accountUuid"). Never
// fails.
Reading read(const std::filesystem::path& in, const std::filesystem::path& home);
// The files `read` reads: the usage document, the account file and the sign-in file.
std::vector<std::filesystem::path> readingFiles(const std::filesystem::path& in,
                                                const std::filesystem::path& home);
// The account file Claude Code keeps beside its folder `in` (".claude.json" in `home` for the
// usual folder), or inside the folder that CLAUDE_CONFIG_DIR names.
std::filesystem::path accountFile(const std::filesystem::path& in,
                                  const std::filesystem::path& home);

// What Claude Code's status line recorded (tidemark statusline), taken into the reading of its
// other local sources: the recorded windows replace the reading's "5h" and "Weekly · all models"
// when they were recorded after those sources were written (or there are none). What it
// recorded of each session is for `conversations`.
void takeStatusLine(Reading& reading, const ClaudeStatusLine::Record& record);

// The limits and credits of a usage document's bytes; empty identity, no written date.
Reading reading(std::string_view bytes);

// "5h", "Weekly · all models", the scoped weekly windows ("Weekly · Opus": the "limits" list's
// first, then the "seven_day_*" keys of names the list does not have), "Extra usage" and
// "Credits", in window order. A window blocks (its reached reason is set) when it carries a
// locked reason, or when its "limits" element is the active one and is used up.
std::vector<UsageLimit> limits(const UsageFile& file);

// The prepaid balance when it is above 0.
std::optional<Credits> credits(const UsageFile& file);

// The e-mail and account id of the account file ("oauthAccount" → "emailAddress" and
// "accountUuid"; ".claude.json" in `home`, or in `in` when it is not ~/.claude, as Claude Code
// keeps it under CLAUDE_CONFIG_DIR) and the plan of the sign-in file `in`/.credentials.json
// ("Max 5x"); no name.
Identity identity(const std::filesystem::path& in, const std::filesystem::path& home);

}  // namespace tidemark::ClaudeReader
