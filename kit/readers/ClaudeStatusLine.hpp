// Claude Code's status line: the JSON document Claude Code gives its status-line command on
// standard input, and what `tidemark statusline` records of it in the state folder
// (claude-statusline.json), the local source of Claude's windows on Linux, where Claude Code
// writes no usage file.
//
// The input, as Claude Code sends it (keys that are missing or null are absent):
//   {"session_id":"…","transcript_path":"…/projects/FOLDER/SESSION.jsonl","cwd":"…",
//    "session_name":"…" (once the user named it),"model":{"id":"…","display_name":"Opus"},
//    "workspace":{"current_dir":"…","project_dir":"…"},
//    "context_window":{"context_window_size":200000,"used_percentage":42,
//                      (used_percentage: of the auto-compact window where Claude Code has
//                       one, 400K of a 1M window in 2.1.358, as its /context shows it)
//                      "current_usage":{"input_tokens":…,"cache_creation_input_tokens":…,
//                                       "cache_read_input_tokens":…,"output_tokens":…}},
//    "rate_limits":{"five_hour":{"used_percentage":23,"resets_at":1766329200},
//                   "seven_day":{"used_percentage":41,"resets_at":1766700000}}}
// (`resets_at` in seconds since 1970; rate_limits only on plans that have them.)
//
// The record: {"windowsAt":"2026-12-21T12:00:00Z","windows":[<UsageLimit as in the snapshot>],
//              "sessions":[{"id":"…","contextWindowSize":200000,"usedPercentage":8,
//                           "transcriptPath":"…","name":"…","at":"…"}]}
// windows and their time only once an input carried them, the most recent sessions first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/models/UsageLimit.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::ClaudeStatusLine {

// What one input says.
struct Input {
  std::optional<std::string> sessionId;
  std::optional<std::string> model;           // the display name, else the id
  std::optional<std::string> folder;          // workspace's current_dir, else cwd
  std::optional<double> contextWindowSize;    // tokens
  std::optional<double> contextPercent;       // of the window in use, 0 to 100
  std::optional<double> usedPercentage;       // Claude Code's own context figure, 0 to 100
  std::optional<std::string> transcriptPath;  // the session's transcript
  std::optional<std::string> sessionName;     // the name the user gave (/rename)
  std::vector<UsageLimit> windows;            // "5h" and "Weekly · all models", as Claude's

  bool operator==(const Input&) const = default;
};

// The input of `bytes`; absent when it is not a JSON object.
std::optional<Input> decodeInput(std::string_view bytes);

// One session as last seen.
struct Session {
  std::string id;
  std::optional<double> contextWindowSize;    // tokens
  std::optional<double> usedPercentage;       // Claude Code's own context figure
  std::optional<std::string> transcriptPath;  // an absolute path
  std::optional<std::string> name;
  Date at;

  // The same but for the time it was seen.
  bool saysTheSame(const Session& other) const;

  bool operator==(const Session&) const = default;
};

// The windows an input of one Claude Code folder (one account) last carried. The folder is the
// one that holds the input's transcript: FOLDER/projects/PROJECT/SESSION.jsonl.
struct FolderWindows {
  std::string folder;
  Date windowsAt;
  std::vector<UsageLimit> windows;

  bool operator==(const FolderWindows&) const = default;
};

struct Record {
  static constexpr std::string_view fileName = "claude-statusline.json";
  static constexpr size_t keptSessions = 64;
  static constexpr size_t keptFolders = 16;

  std::optional<Date> windowsAt;  // when an input last carried the windows
  std::vector<UsageLimit> windows;
  std::vector<Session> sessions;  // most recent first, at most keptSessions
  // Each folder's own windows, most recent first, at most keptFolders: with two accounts each
  // account's sessions send their own, and the last input alone would hide the other's.
  std::vector<FolderWindows> folders;

  // `previous` (absent: nothing recorded yet) with `input` taken at `now`: its windows when it
  // has some (also as its folder's), its session first (when the input says anything of the
  // session beyond its id).
  static Record updated(std::optional<Record> previous, const Input& input, Date now);

  // Keeps only the windows of Claude Code's folder `folder` (`usualFolder` is ~/.claude): its
  // own when an input of it carried some, else those of the last input when its session was
  // one of that folder (or, without a transcript, when `folder` is the usual one), else none.
  void keepWindowsOf(const std::filesystem::path& folder, const std::filesystem::path& usualFolder);

  // What is recorded of a session.
  const Session* session(std::string_view sessionId) const;

  std::optional<std::string> encode() const;
  static std::optional<Record> decode(std::string_view text);

  // Replaces `folder`/claude-statusline.json atomically; creates a missing folder.
  [[nodiscard]] std::error_code write(const std::filesystem::path& folder) const;
  // The record in `folder`; absent when missing, unreadable or damaged.
  static std::optional<Record> read(const std::filesystem::path& folder);

  bool operator==(const Record&) const = default;
};

}  // namespace tidemark::ClaudeStatusLine
