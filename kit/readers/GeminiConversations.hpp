// Gemini CLI's running conversations. Gemini CLI writes no file naming its process and no
// working folder into its session files, so the process table is the start: each running Gemini
// CLI (node running "…/bin/gemini") is matched by its working folder, through the project
// registry "projects.json" (path → project name), to the newest session file of that project,
// "tmp/<project>/chats/session-<time>-<id8>.jsonl", whose lines tell whether the agent is busy,
// the model and how full its context is. Part of the GeminiReader namespace.
//
// Stateless (what repeated reads keep, FileMemo, is the caller's); nothing is reported: what
// cannot be read is left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Conversation.hpp"
#include "kit/process/ProcessTree.hpp"
#include "kit/readers/FileMemo.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::GeminiReader {

// How much of a session file's end is read for its state, and of its start for its first
// prompt (after the session's context block, which lists the project's files).
inline constexpr std::uint64_t sessionTailBytes = 262144;
inline constexpr std::uint64_t sessionHeadBytes = 262144;

// What a session file says of its conversation.
struct SessionState {
  std::optional<std::string> id;  // the header's "sessionId"
  // The newest message is the user's: Gemini CLI writes its answer only once it is whole.
  bool isBusy = false;
  // Gemini CLI's summary of the session, else its first prompt; one line of at most 140
  // characters. Never the context block Gemini CLI opens every session with, nor a command.
  std::optional<std::string> name;
  std::optional<std::string> model;      // the newest answer's model id
  std::optional<int64_t> contextTokens;  // the newest answer's input tokens
  std::optional<double> contextPercent;  // of the model's window (contextWindow), 0 to 100
  // The newest message's time, or a later "lastUpdated" the file set; a summary set afterwards
  // (Gemini CLI adds one when the next session starts) is no activity.
  std::optional<Date> lastActivity;

  // From the file's first `head` bytes and last `tail` bytes (the same text for a short file).
  static SessionState fromText(std::string_view head, std::string_view tail);
  bool operator==(const SessionState&) const = default;
};

// Whether a user's text is no prompt: empty, a command ("/…", "?…"), or a context block that
// Gemini CLI writes itself ("<session_context>", "<hook_context>").
bool isIgnoredUserText(std::string_view text);

// The project registry of the Gemini folder `folder`: each project's folder path and the name
// of its folder under "tmp"; empty when it cannot be read.
std::map<std::string, std::string> projects(const std::filesystem::path& folder);

// The session files "session-*.jsonl" of a project's "chats" folder, newest first by name (the
// name begins with the start time to the minute; a file's modification time is no guide, as a
// later session adds a summary to the one before).
std::vector<std::filesystem::path> sessionsNewestFirst(const std::filesystem::path& chats);

// Whether a command line is Gemini CLI's: its first word is node, and node's first word that is
// no option names a script "…/gemini" or "…/gemini.js".
bool isGeminiCommandLine(const std::vector<std::string>& words);

using ArgumentsOf = std::function<std::optional<std::vector<std::string>>(int64_t pid)>;
using ParentOf = std::function<std::optional<int64_t>(int64_t pid)>;

// The Gemini CLI processes among `processes`, one per running agent: Gemini CLI starts itself
// again as a child with more memory (and once more after the user trusts a folder), so a
// process whose parent is Gemini CLI too is left out and the outermost one stands for the agent.
std::vector<RunningProcess> agentProcesses(const std::vector<RunningProcess>& processes,
                                           const ArgumentsOf& argumentsOf = ProcessTree::arguments,
                                           const ParentOf& parentOf = ProcessTree::parentPID);

// One conversation per process of `agents` (agentProcesses) whose working folder the registry
// of `folder` names: the newest session file of that project; two agents in one project get
// the two newest, the newest going to the later process (the greater pid). In activity order.
// With `files` (kept by repeated reads), the project registry and a session file are read again
// only when their stamps changed: Gemini CLI may write a session whole again, so a changed one is
// read afresh.
std::vector<Conversation> conversations(
    const std::filesystem::path& folder, const std::vector<RunningProcess>& agents,
    const std::function<std::optional<int64_t>(int64_t)>& owningApplicationPID =
        [](int64_t pid) { return ProcessTree::owningApplicationPID(pid); },
    FileMemo* files = nullptr);

void PrintTo(const SessionState& state, std::ostream* os);

}  // namespace tidemark::GeminiReader
