// Copilot CLI's running conversations. Copilot CLI keeps one folder per session under
// "session-state/<uuid>/": "events.jsonl" (every event of the session, one JSON object a line),
// "workspace.yaml" (its folder, branch and name) and, while a process has the session open,
// "inuse.<pid>.lock". A session is running when such a lock names a running Copilot CLI process
// (the native "copilot" that the npm package's node loader starts) and its events have not ended.
//
// Stateless (what repeated reads keep, FileMemo, is the caller's); nothing is reported: what
// cannot be read is left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Conversation.hpp"
#include "kit/readers/FileMemo.hpp"

namespace tidemark::CopilotReader {

// What a session waits for while Copilot CLI asks its user to allow a tool.
inline constexpr std::string_view permissionPrompt = "permission prompt";

// How much of a session's events is read: its last 512 KiB (its first line is read as well).
inline constexpr std::uint64_t eventsTailBytes = 524288;

// What a session's events say; each field is set by the latest event that can set it.
struct SessionState {
  std::optional<std::string> cwd;     // "session.start" → "context" → "cwd"
  std::optional<std::string> branch;  // the same context's "branch"
  // The session's own model: "session.model_change"'s "newModel", "session.resume"'s
  // "selectedModel" or "assistant.message"'s "model". The "model.*" events of background calls
  // (titles, classifiers) do not count.
  std::optional<std::string> model;
  std::optional<std::string> effort;  // the "reasoningEffort" of a model change or a resume
  // The newest usage record of the conversation itself ("session.usage_record" of the
  // "conversation-agent"): its input and output tokens, against the model's prompt limit.
  std::optional<int64_t> contextTokens;
  std::optional<double> contextPercent;  // 0 to 100
  std::optional<std::string> lastSaid;   // the newest user message, one line of at most 140
  // A prompt is being worked on: a user message or a turn began, and no turn has ended since
  // on an answer that asked for no tools, nor has the user stopped it ("abort").
  bool isBusy = false;
  // "permissionPrompt" while a "permission.requested" has no "permission.completed" yet.
  std::optional<std::string> waitingFor;
  bool hasEnded = false;             // "session.shutdown" came after the latest start or resume
  std::optional<Date> lastActivity;  // the newest event's "timestamp"

  // The state of a session from its events' text, oldest first. Lines that are not JSON, or
  // of a kind not known here, are passed over.
  static SessionState fromEvents(std::string_view text);
  bool operator==(const SessionState&) const = default;
};

// The fields of "workspace.yaml" that name a session. Copilot CLI writes it as flat YAML
// ("key: value" a line; a value in single quotes where it needs them, '' for a quote).
struct Workspace {
  std::optional<std::string> name;
  std::optional<std::string> cwd;
  std::optional<std::string> branch;

  static Workspace fromYaml(std::string_view text);
  bool operator==(const Workspace&) const = default;
};

// Whether `pid` is a running Copilot CLI: its executable path ends in "/" and the catalogue's
// process path ("copilot").
bool isAgentProcess(int64_t pid);
using IsAgentProcess = std::function<bool(int64_t pid)>;
// The application that owns a process (ProcessTree::owningApplicationPID by default).
using OwningApplication = std::function<std::optional<int64_t>(int64_t pid)>;

// The pids named by the "inuse.<pid>.lock" files of a session folder, ascending.
std::vector<int64_t> lockPIDs(const std::filesystem::path& session);

// One conversation per session under `folder` (~/.copilot, or $COPILOT_HOME) whose lock names a
// process `isAgent` takes and whose events have not ended: named by the workspace's name, else
// the newest user message, else its project (the last part of its folder). Ordered by
// sortedByActivity. With `files` (kept by repeated reads), unchanged events and workspaces are not
// read again and appended events are read from their old end.
std::vector<Conversation> conversations(const std::filesystem::path& folder,
                                        const IsAgentProcess& isAgent = isAgentProcess,
                                        const OwningApplication& owningApplicationPID = {},
                                        FileMemo* files = nullptr);

}  // namespace tidemark::CopilotReader
