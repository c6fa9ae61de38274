// One home of one of an agent's accounts: the agent's folder there (Claude Code's
// CLAUDE_CONFIG_DIR, Codex's CODEX_HOME) and the user's short label for it. A user with a work
// and a personal account keeps one folder each; the daemon reads and asks each home as an
// account of its own.
//
// Plain values; no threading concerns.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/Agent.hpp"

namespace tidemark {

struct AccountHome {
  Agent agent = Agent::claude;
  std::filesystem::path folder;      // as configured ("~/.claude-work") or resolved (absolute)
  std::optional<std::string> label;  // "work"; absent: none given

  bool operator==(const AccountHome&) const = default;
};

// Whether the agent's folder can be elsewhere than in the home folder, and so the agent can have
// several homes: it has a variable that moves its folder.
bool canHaveSeveralHomes(Agent agent);

// The homes of `agent` to read, in order: the configured ones (their "~/" in `home`) when there
// are some; else the agent's folder in `home` and the folder its variable names in this
// process's environment (when that is set to an absolute path), each once, the first left out
// when it does not exist and the variable's folder is there instead.
std::vector<AccountHome> accountHomes(Agent agent, const std::vector<AccountHome>& configured,
                                      const std::filesystem::path& home);

// The homes' folder for a line: "~/.claude-work" for a folder in `home`, else the path.
std::string shownFolder(const std::filesystem::path& folder, const std::filesystem::path& home);

}  // namespace tidemark
