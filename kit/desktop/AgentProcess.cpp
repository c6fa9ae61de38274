#include "kit/desktop/AgentProcess.hpp"

#include <unistd.h>

#include <algorithm>

#include "kit/process/ProcessTree.hpp"
#include "kit/readers/ClaudeConversations.hpp"
#include "kit/readers/CodexConversations.hpp"
#include "kit/readers/SnapshotReader.hpp"

namespace tidemark {

namespace {

// Whether `pid` runs a Codex conversation of the Codex folder `codexFolder`, by the reader's own
// rule: a Codex agent process (no helper, no codex of another Codex home) paired with a rollout.
bool isCodexConversation(int64_t pid, const std::string& path,
                         const std::filesystem::path& codexFolder) {
  if (!path.ends_with("/codex")) return false;
  RunningProcess process{.pid = pid,
                         .path = path,
                         .cwd = ProcessTree::workingDirectory(pid).value_or("")};
  return !CodexReader::conversations(codexFolder, {process}, currentDate(),
                                     [](int64_t) { return std::nullopt; })
              .empty();
}

// The agent that runs as `pid`, by the readers' rules; absent for any other process.
std::optional<Agent> agentOf(int64_t pid, const std::filesystem::path& claudeFolder,
                             const std::filesystem::path& codexFolder) {
  std::optional<std::string> path = ProcessTree::executablePath(pid);
  if (path && isCodexConversation(pid, *path, codexFolder)) return Agent::codex;
  if (path && path->find(SnapshotReader::cursorEditorPath) != std::string::npos)
    return Agent::cursor;
  std::vector<Conversation> claude = ClaudeReader::conversations(claudeFolder);
  if (std::ranges::any_of(claude, [&](const Conversation& c) { return c.pid == pid; }))
    return Agent::claude;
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
  std::optional<Agent> agent = agentOf(pid, claudeFolder, codexFolder);
  if (!agent) return std::unexpected(process + " is not claude, codex or the Cursor editor");
  return AgentProcess{.pid = pid,
                      .agent = *agent,
                      .folder = ProcessTree::workingDirectory(pid).value_or(""),
                      .lineage = ProcessTree::lineage(pid)};
}

std::expected<AgentProcess, std::string> AgentProcess::of(int64_t pid) {
  return of(pid, defaultURL(Agent::claude));
}

}  // namespace tidemark
