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
#include <vector>

#include "kit/models/Reading.hpp"
#include "kit/readers/FileMemo.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::CodexReader {

// How much of the newest rollout is read: its last 512 KiB.
inline constexpr std::uint64_t rateLimitTailBytes = 524288;
// Codex compresses a rollout that has lain idle for a week: "rollout-….jsonl.zst".
inline constexpr std::string_view compressedRolloutSuffix = ".jsonl.zst";

// The reading of the Codex folder `folder` (normally ~/.codex, or $CODEX_HOME): the latest
// rate-limit report of the newest rollout with its modification date, and e-mail, name and plan
// from the sign-in "auth.json" in the folder, also when its token has expired by `now` (the
// rollout's plan, when it has one, wins). When the newest rollout has no report of the
// account's own windows (only a model's, or none with a window), they come from the newest of
// the `lookbackRollouts` newest rollouts that has one, those whose reset lies ahead of `now`.
// A window shown as reached (the latest turn ended on its limit) is no longer once its reset
// has passed.
// With `files` (kept by repeated reads), a rollout is read again only when it changed.
Reading read(const std::filesystem::path& folder, Date now, FileMemo* files = nullptr);

// How many of the newest rollouts are looked through for the account's windows when the newest
// reports none of them.
inline constexpr std::size_t lookbackRollouts = 8;

// Up to `count` rollouts under the "sessions" folder, newest first, by the order newestRollout
// takes.
std::vector<std::filesystem::path> newestRollouts(const std::filesystem::path& sessions,
                                                  std::size_t count);

// The newest rollout under the "sessions" folder: the greatest name at each of up to three
// levels (names beginning with "." and rollout names are not descended into), then the greatest
// rollout name there, plain (".jsonl") or compressed (".jsonl.zst").
std::optional<std::filesystem::path> newestRollout(const std::filesystem::path& sessions);

// The text of a rollout's last `bytes` bytes, cut as FileTail::read cuts it; a compressed
// rollout is decompressed as a stream, never holding more than `bytes` bytes of its text.
std::optional<std::string> rolloutTail(const std::filesystem::path& rollout, std::uint64_t bytes);

// Limits, credits and plan from a rollout's text: the account's windows from its latest
// rate-limit report that has a window (a report of the limit "codex", or of no named limit), and
// each model's own limit from its latest such report, as scoped windows ("5h · Spark"). A window
// of 0 minutes is none. Credits (Codex's own unit: no currency) and plan are the account
// report's (a model's report's without one). A reset given in seconds counts from the report's
// "timestamp". When the latest turn ended on a reached limit ("task_complete" with
// "codex_error_info": "usage_limit_exceeded", a report's "rate_limit_reached_type", or its
// "spend_control_reached" true where a plan's spending cap stopped it), the
// fullest window of the latest report's limit shows 100 % with the reason ("usage limit
// reached"). A plan's spending cap ("individual_limit") is a window of its own, the one marked
// when the cap stopped the turn. No e-mail, no name, no written date.
Reading readingFromTranscript(std::string_view text);

// The windows of a model's or feature's own limit, titled after it as every Codex window of a
// named limit is: " · " and Prose::limitName of the name trimmed of blanks ("5h · Spark" for
// "GPT-5.3-Codex-Spark"), with the trimmed name as `fullName` where the label differs from it.
// None when the name is only blanks.
std::vector<UsageLimit> scopedWindows(std::vector<UsageLimit> windows, std::string_view name);

// A reached limit's reason in a few words, from Codex's error ("usage_limit_exceeded") or reached
// type ("rate_limit_reached", "workspace_member_credits_depleted", ..., and
// "spend_control_reached" for a plan's spending cap): "usage limit reached", "workspace credits
// used up", "spending cap reached", or the type's own words.
std::string reachedReason(std::string_view kind);

// Marks the fullest of the account's windows in `limits` (those of a model's own limit labelled
// `label`, when given) as reached: 100 % with `reason`. Nothing when there is none.
void markFullestReached(std::vector<UsageLimit>& limits, const std::string& reason,
                        const std::optional<std::string>& label = std::nullopt);

// A plan's spending cap as a window titled "Spending cap": the share used from the amounts
// (decimal text in credits or dollars; a `limit` of "unlimited" is no cap), else from the
// percent left, resetting at `resetsAt`; absent when neither tells a finite share.
std::optional<UsageLimit> spendCapWindow(const std::optional<std::string>& limit,
                                         std::optional<double> used,
                                         std::optional<double> remainingPercent,
                                         std::optional<Date> resetsAt);
// Marks the spending cap's window as reached ("spending cap reached" at 100 %), or, without
// one, the fullest of the account's windows.
void markSpendCapReached(std::vector<UsageLimit>& limits);

// A window's title from its length in minutes: "Usage" (none or not above 0), "Hourly" (under
// 61), "5h" (under 481), "Daily" (under 1441), "Weekly" (under 10081), else "Monthly".
std::string title(std::optional<double> minutes);

}  // namespace tidemark::CodexReader
