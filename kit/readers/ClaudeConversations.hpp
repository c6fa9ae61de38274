// Claude Code's running conversations: each live process keeps a session file in the agent
// folder's "sessions" folder and appends every exchange to a JSON Lines transcript under
// "projects". Part of the ClaudeReader namespace; nothing is reported, what cannot be read is
// left out. Stateless: what repeated reads keep (FileMemo) is the caller's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Conversation.hpp"
#include "kit/process/ProcessTree.hpp"
#include "kit/readers/ClaudeStatusLine.hpp"
#include "kit/readers/FileMemo.hpp"

namespace tidemark::ClaudeReader {

// What the tail of one transcript tells of its conversation.
struct ContextUse {
  std::optional<double> percent;        // context filled, 0 to 100; only for the 1M-token window
  int64_t tokens = 0;                   // tokens in the context at the latest exchange
  std::optional<std::string> model;     // display name of the model ("Opus 4.1")
  std::optional<std::string> effort;    // effort of the line that gave the tokens
  std::optional<std::string> branch;    // latest git branch
  std::optional<std::string> lastSaid;  // the latest text said, one line of at most 140 characters
  std::optional<std::string> customTitle;  // the latest "custom-title" line's (the user's /rename)
  std::optional<std::string> aiTitle;      // the latest "ai-title" line's

  bool operator==(const ContextUse&) const = default;
};

// How many bytes of a transcript's end are read, and how far back a transcript whose tail holds
// no line with usage is read at most.
inline constexpr std::uint64_t transcriptTailBytes = 262144;
inline constexpr std::uint64_t transcriptLongestTailBytes = 16 * transcriptTailBytes;

// One conversation per session file of a live process in `in`/sessions (the process whose start
// time the file gives, where it gives one), in activity order. `isRunning` and
// `owningApplicationPID` and `startTime` answer for the session's pid. What the status line
// recorded of a session (`record`, when given) comes first: its transcript path, name and
// context figure. With a `memo`, unchanged session files and transcripts are not read again.
std::vector<Conversation> conversations(
    const std::filesystem::path& in,
    const std::function<bool(int64_t)>& isRunning = ProcessTree::isRunning,
    const std::function<std::optional<int64_t>(int64_t)>& owningApplicationPID =
        [](int64_t pid) { return ProcessTree::owningApplicationPID(pid); },
    const ClaudeStatusLine::Record* record = nullptr, FileMemo* memo = nullptr,
    const std::function<std::optional<std::string>(int64_t)>& startTime = ProcessTree::startTime);

// Whether the session file's process start time `procStart` (absent in older releases) is the
// start time of the process `pid` now: a pid used again by another process is not the session.
// Shared by the readers and by whatever takes a pid as a Claude Code process (focus).
bool isSessionProcess(
    const std::optional<std::string>& procStart, int64_t pid,
    const std::function<std::optional<std::string>(int64_t)>& startTime = ProcessTree::startTime);

// The name of a working directory's folder under `in`/projects, as Claude Code makes it: every
// character other than an ASCII letter or digit becomes "-", runs are not merged
// ("/home/dev/my_project" gives "-home-dev-my-project"). Claude Code counts characters as
// JavaScript does, so a character beyond the Basic Multilingual Plane (an emoji) gives "--".
// Bytes that are not UTF-8 give one "-" each.
std::string projectFolderName(std::string_view cwd);

// Where the session's transcript `in`/projects/FOLDER/SESSION.jsonl is, of the folders that can
// hold it, in this order: the folder named by projectFolderName; the folder of older releases
// (only "/" and "." made "-"); for a long path, which Claude Code cuts and ends in a hash, the
// folder whose name without its last "-" part is a start of the folder name and that holds the
// session's transcript. When none holds it, the first. Absent for a session id that is not a
// plain file name (it holds a "/" or a zero byte), so a damaged session file cannot point the
// reader outside the transcripts.
std::optional<std::filesystem::path> transcriptURL(const std::filesystem::path& in,
                                                   std::string_view cwd,
                                                   std::string_view sessionID);

// The context use of the session's transcript (contextUseOfTranscript); absent when it cannot
// be read or is not UTF-8.
std::optional<ContextUse> contextUse(const std::filesystem::path& in, std::string_view cwd,
                                     std::string_view sessionID);

// The context use of the transcript at `transcript`: its last 256 KiB, or more of it (at most
// transcriptLongestTailBytes) while no line with usage is found.
std::optional<ContextUse> contextUseOfTranscript(const std::filesystem::path& transcript);
// The same, read only as far as the transcript changed since `memo` last saw it: an appended
// transcript is read from its old end and only its new lines are scanned.
std::optional<ContextUse> contextUseOfTranscript(const std::filesystem::path& transcript,
                                                 FileMemo& memo);

// The context use of a transcript's text, scanned from its last line backwards; absent when no
// line carries usage, or the tokens add up to 0.
std::optional<ContextUse> contextUseFromTranscript(std::string_view text);

void PrintTo(const ContextUse& use, std::ostream* os);

}  // namespace tidemark::ClaudeReader
