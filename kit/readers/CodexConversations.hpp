// Codex's running conversations. Codex writes no file naming its processes, so the process
// table is the start: each running Codex command-line process is matched by its working
// directory to a rollout begun today or yesterday in that directory, and the rollout's tail
// tells whether the agent is busy, what was said last, the model and effort in force and how full
// the context window is.
//
// Stateless; nothing is reported: what cannot be read is left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Conversation.hpp"
#include "kit/support/Date.hpp"
#include "kit/process/ProcessTree.hpp"

namespace tidemark::CodexReader {

// How much of a matched rollout is read: its last 256 KiB.
inline constexpr std::uint64_t sessionTailBytes = 262144;
// A rollout's first line is read in chunks of 64 KiB, never beyond 4 MiB.
inline constexpr std::size_t firstLineChunkBytes = 65536;
inline constexpr std::size_t firstLineLimitBytes = 4194304;

// What a rollout's first line, its session header, says about the session.
struct SessionMeta {
  std::optional<std::string> id;      // the session id
  std::optional<std::string> cwd;     // the working directory the session started in
  std::optional<std::string> branch;  // "git" → "branch"
  bool operator==(const SessionMeta&) const = default;
};

// One candidate rollout.
struct RolloutFile {
  std::filesystem::path url;
  SessionMeta meta;
  bool operator==(const RolloutFile&) const = default;
};

// What a rollout's tail says; each field is set by the latest line that can set it.
struct SessionState {
  bool isBusy = false;                    // the last turn event started a turn
  std::optional<std::string> lastSaid;    // one line of at most 140 characters
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<double> contextPercent;   // 0 to 100
  std::optional<int64_t> contextTokens;

  static SessionState fromTranscript(std::string_view text);
  bool operator==(const SessionState&) const = default;
};

// The application that owns a process (ProcessTree::owningApplicationPID by default).
using OwningApplication = std::function<std::optional<int64_t>(int64_t pid)>;
std::optional<int64_t> defaultOwningApplication(int64_t pid);

// One conversation per Codex process among `processes` (those whose executable path ends in
// "/codex") that a rollout of today or yesterday, in the local time zone at `now`, matches by
// working directory; two processes in one directory get two rollouts, the newer one going to
// the process listed first. Ordered by sortedByActivity.
std::vector<Conversation> conversations(const std::filesystem::path& folder,
                                        const std::vector<RunningProcess>& processes, Date now,
                                        const OwningApplication& owningApplicationPID =
                                            defaultOwningApplication);

// The rollouts with a session header in the day folders "sessions/YYYY/MM/DD" of the `days`
// calendar days up to `now` (local time zone, Gregorian calendar, as Codex names them): today's
// newest first, then the day before's.
std::vector<RolloutFile> recentRollouts(const std::filesystem::path& sessions, int days, Date now);

// The file's first line (without its line feed), or all of its first 4 MiB when no line feed
// comes sooner; absent when the file cannot be opened or the bytes are not UTF-8.
std::optional<std::string> firstLine(const std::filesystem::path& file);

}  // namespace tidemark::CodexReader
