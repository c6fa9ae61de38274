// A running agent process of this user, recognised as the readers recognise them: Codex by the
// Codex reader's own rule (an agent process, no helper, paired with a rollout of the Codex
// folder), the Cursor editor by its executable's path, Claude Code by the live session file
// that names its pid. `tidemark focus` acts only on such a process.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/models/Agent.hpp"

namespace tidemark {

struct AgentProcess {
  int64_t pid = 0;
  Agent agent = Agent::claude;
  std::string folder;            // its working directory: the conversation's project
  std::vector<int64_t> lineage;  // the process and its ancestors, nearest first

  bool operator==(const AgentProcess&) const = default;

  // The agent process `pid`, or why it is none ("no process 42 is running", "process 42
  // belongs to another user", "process 42 is not claude, codex, cursor, gemini or copilot":
  // the catalogue's agents).
  // `claudeFolder` holds Claude Code's session files.
  static std::expected<AgentProcess, std::string> of(int64_t pid,
                                                     const std::filesystem::path& claudeFolder);
  // The same with Codex's folder `codexFolder` (for the two-argument form, the user's own).
  static std::expected<AgentProcess, std::string> of(int64_t pid,
                                                     const std::filesystem::path& claudeFolder,
                                                     const std::filesystem::path& codexFolder);
  // The same with the user's own Claude Code and Codex folders.
  static std::expected<AgentProcess, std::string> of(int64_t pid);
};

}  // namespace tidemark
