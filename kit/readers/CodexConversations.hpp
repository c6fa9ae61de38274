// Codex's running conversations. Codex writes no file naming its processes, so the process
// table is the start: each running Codex command-line process of the Codex folder (not one of
// the helper processes Codex starts from a copy of itself) is matched to the rollout it holds
// open, else by its working directory to a rollout begun today or yesterday in that directory,
// and the rollout's tail tells whether the agent is busy, what was said last, the model and
// effort in force and how full the context window is. The name the user gave the thread
// (session_index.jsonl, else the threads table of state_5.sqlite) names the conversation.
//
// Stateless (what repeated reads keep, FileMemo and Matches, is the caller's, for one read at a
// time); nothing is reported: what cannot be read is left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Conversation.hpp"
#include "kit/process/ProcessTree.hpp"
#include "kit/readers/FileMemo.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::CodexReader {

// "YYYY/MM/DD" of the local calendar day `offset` days before the day of `now`: the folder of
// "sessions" that holds the rollouts begun that day.
std::string dayFolder(Date now, int offset);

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
  bool isBusy = false;                  // the last turn event started a turn
  std::optional<std::string> lastSaid;  // one line of at most 140 characters
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<double> contextPercent;  // 0 to 100
  std::optional<int64_t> contextTokens;

  static SessionState fromTranscript(std::string_view text);
  bool operator==(const SessionState&) const = default;
};

// The application that owns a process (ProcessTree::owningApplicationPID by default).
using OwningApplication = std::function<std::optional<int64_t>(int64_t pid)>;
std::optional<int64_t> defaultOwningApplication(int64_t pid);

// The pids of the helper processes of the Codex folder `folder` that Codex names in
// "app-server-daemon/*.pid" ({"pid": N, ...}); none when there are none or they cannot be read.
std::set<int64_t> helperPIDs(const std::filesystem::path& folder);

// Whether `process` is a Codex agent of the Codex folder `folder`, the codex a user runs: its
// executable path ends in "/codex"; it is no helper (its first argument is not "app-server", and
// its pid is not among `helpers`); it holds open no rollout of another Codex folder; and the
// CODEX_HOME it started with, where it set one and that can be seen, is `folder`.
bool isAgentProcess(const RunningProcess& process, const std::filesystem::path& folder,
                    const std::set<int64_t>& helpers);

// The rollout under `folder`'s "sessions" that `pid` holds open, the newest name first when it
// holds several; absent when it holds none or its files cannot be seen.
std::optional<std::filesystem::path> heldRollout(int64_t pid, const std::filesystem::path& folder);

// The match of processes to rollouts, kept between reads: made again only when what it was made
// for changed, a process (pid and start time, path, working directory), the helpers, or the
// entries of a day folder it looked in (a new rollout), or a rollout it found without its
// session header yet.
struct Matches {
  std::vector<std::string> madeFor;  // empty: none made yet
  std::vector<std::pair<RunningProcess, RolloutFile>> paired;
  std::vector<std::pair<std::filesystem::path, std::optional<FileStamp>>> headerless;
  std::vector<std::optional<FileStamp>> pairedStamps;  // each paired rollout's, as last seen
};

// One conversation per Codex agent process among `processes` (isAgentProcess) that a rollout
// matches: the one it holds open, else one of today or yesterday, in the local time zone at
// `now`, by working directory; two processes in one directory get two rollouts, the newer one
// going to the process listed first. Named by threadNames where the thread has a name. Ordered by
// sortedByActivity. With `files` and `matches` (kept by repeated reads), the match is made again
// only when its inputs changed (a process's start time told by `startTime`), and a rollout's head
// and tail are read again only when it changed (a grown tail from its old end, its new lines
// alone scanned).
std::vector<Conversation> conversations(
    const std::filesystem::path& folder, const std::vector<RunningProcess>& processes, Date now,
    const OwningApplication& owningApplicationPID = defaultOwningApplication,
    FileMemo* files = nullptr, Matches* matches = nullptr,
    const std::function<std::optional<std::string>(int64_t)>& startTime = ProcessTree::startTime);

// The names of Codex's threads by thread id: each thread's latest "thread_name" in
// "session_index.jsonl" (its last 1 MiB), then, for `ids` without one, the name or title of
// the threads table of "state_5.sqlite", read through a private copy (SQLiteCopy).
std::map<std::string, std::string> threadNames(const std::filesystem::path& folder,
                                               const std::set<std::string>& ids);

// The rollouts with a session header in the day folders "sessions/YYYY/MM/DD" of the `days`
// calendar days up to `now` (local time zone, Gregorian calendar, as Codex names them): today's
// newest first, then the day before's.
std::vector<RolloutFile> recentRollouts(const std::filesystem::path& sessions, int days, Date now);

// The file's first line (without its line feed), or all of its first 4 MiB when no line feed
// comes sooner; absent when the file cannot be opened or the bytes are not UTF-8.
std::optional<std::string> firstLine(const std::filesystem::path& file);

}  // namespace tidemark::CodexReader
