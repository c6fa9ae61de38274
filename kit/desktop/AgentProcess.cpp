#include "kit/desktop/AgentProcess.hpp"

#include <unistd.h>

#include <algorithm>
#include <functional>

#include "kit/process/ProcessTree.hpp"
#include "kit/readers/ClaudeConversations.hpp"
#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/CopilotConversations.hpp"
#include "kit/readers/GeminiConversations.hpp"

namespace tidemark {

namespace {

namespace fs = std::filesystem;

// Whether `pid` runs a Codex conversation of the Codex folder `codexFolder`, by the reader's own
// rule: a Codex agent process (no helper, no codex of another Codex home) paired with a rollout.
bool runsCodex(int64_t pid, const std::optional<std::string>& path, const fs::path& codexFolder) {
  if (!path || !path->ends_with("/" + std::string(info(Agent::codex).processPath))) return false;
  RunningProcess process{
      .pid = pid, .path = *path, .cwd = ProcessTree::workingDirectory(pid).value_or("")};
  return !CodexReader::conversations(codexFolder, {process}, currentDate(), [](int64_t) {
            return std::nullopt;
          }).empty();
}

// The Cursor editor, by its executable's path.
bool runsCursor(int64_t, const std::optional<std::string>& path, const fs::path&) {
  return path && path->find(info(Agent::cursor).processPath) != std::string::npos;
}

// Gemini CLI, by the reader's rule: the outermost node process running it, in a project of the
// Gemini folder `geminiFolder` with a session.
bool runsGemini(int64_t pid, const std::optional<std::string>& path, const fs::path& geminiFolder) {
  if (!path || path->find(info(Agent::gemini).processPath) == std::string::npos) return false;
  std::vector<RunningProcess> agents = GeminiReader::agentProcesses(
      {{.pid = pid, .path = *path, .cwd = ProcessTree::workingDirectory(pid).value_or("")}});
  return !GeminiReader::conversations(geminiFolder, agents, [](int64_t) {
            return std::nullopt;
          }).empty();
}

// Copilot CLI, by the reader's own rule: the native copilot holding the lock of a running session
// of `copilotFolder`.
bool runsCopilot(int64_t pid, const std::optional<std::string>& path,
                 const fs::path& copilotFolder) {
  if (!path || !path->ends_with("/" + std::string(info(Agent::copilot).processPath))) return false;
  return !CopilotReader::conversations(
              copilotFolder, [pid](int64_t p) { return p == pid; },
              [](int64_t) { return std::nullopt; })
              .empty();
}

// Claude Code, by the live session file of `claudeFolder` that names the pid.
bool runsClaude(int64_t pid, const std::optional<std::string>&, const fs::path& claudeFolder) {
  std::vector<Conversation> claude = ClaudeReader::conversations(claudeFolder);
  return std::ranges::any_of(claude, [&](const Conversation& c) { return c.pid == pid; });
}

// How each agent's processes are recognised, asked in this order: the looks at the executable
// first, Claude Code's session files (a read of its folder) last.
struct Recognition {
  Agent agent;
  bool (*runs)(int64_t pid, const std::optional<std::string>& path, const fs::path& folder);
};
constexpr Recognition recognitions[] = {
    {Agent::codex, runsCodex},     {Agent::cursor, runsCursor}, {Agent::gemini, runsGemini},
    {Agent::copilot, runsCopilot}, {Agent::claude, runsClaude},
};

// The agent that runs as `pid`, by the readers' rules; absent for any other process.
std::optional<Agent> agentOf(int64_t pid, const std::function<fs::path(Agent)>& folderOf) {
  std::optional<std::string> path = ProcessTree::executablePath(pid);
  for (const Recognition& r : recognitions)
    if (r.runs(pid, path, folderOf(r.agent))) return r.agent;
  return std::nullopt;
}

}  // namespace

std::expected<AgentProcess, std::string> AgentProcess::of(
    int64_t pid, const std::filesystem::path& claudeFolder) {
  return of(pid, claudeFolder, defaultURL(Agent::codex));
}

std::expected<AgentProcess, std::string> AgentProcess::of(
    int64_t pid, const std::filesystem::path& claudeFolder,
    const std::filesystem::path& codexFolder) {
  const std::string process = "process " + std::to_string(pid);
  if (!ProcessTree::isRunning(pid)) return std::unexpected("no " + process + " is running");
  if (ProcessTree::ownerUID(pid) != getuid())
    return std::unexpected(process + " belongs to another user");
  std::optional<Agent> agent = agentOf(pid, [&](Agent a) {
    if (a == Agent::claude) return claudeFolder;
    if (a == Agent::codex) return codexFolder;
    return defaultURL(a);
  });
  if (!agent) return std::unexpected(process + " is not " + rawValueList(", ", " or "));
  return AgentProcess{.pid = pid,
                      .agent = *agent,
                      .folder = ProcessTree::workingDirectory(pid).value_or(""),
                      .lineage = ProcessTree::lineage(pid)};
}

std::expected<AgentProcess, std::string> AgentProcess::of(int64_t pid) {
  return of(pid, defaultURL(Agent::claude));
}

}  // namespace tidemark
