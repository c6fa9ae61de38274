// The three coding agents and everything fixed per agent: names, icons, folders, pages, status
// sites and links.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/AgentLink.hpp"

namespace tidemark {

enum class Agent { claude, codex, cursor };

// The three agents in their fixed order; every walk over agents follows it.
inline constexpr std::array<Agent, 3> allAgents = {Agent::claude, Agent::codex, Agent::cursor};

// The constants of one agent.
struct AgentInfo {
  std::string_view rawValue;    // the agent's form in the snapshot document
  std::string_view title;       // display name
  std::string_view symbol;      // icon name
  std::string_view folderName;  // folder relative to the home folder, on this system
  std::string_view usagePage;   // the account's usage page
  std::string_view statusPage;  // the status site's root, with a trailing "/"
  std::vector<std::string_view> statusComponents;  // watched component-name beginnings
  // The variable that moves the agent's folder elsewhere, as the agent itself honours it (an
  // absolute path); empty: the folder is always under the home folder.
  std::string_view folderVariable = {};
};

const AgentInfo& info(Agent agent);

std::string_view rawValue(Agent agent);
// The agent whose raw value is `text`; absent for any other text.
std::optional<Agent> agentFromRawValue(std::string_view text);

std::string_view title(Agent agent);
// "~/" followed by the folder name: a display text, never resolved.
std::string folderPath(Agent agent);
// The agent's folder inside the real home folder (HomeDirectory), or inside `home` when given;
// the folder its variable names instead (CLAUDE_CONFIG_DIR, CODEX_HOME), when that is set to an
// absolute path.
std::filesystem::path defaultURL(Agent agent);
std::filesystem::path folderIn(Agent agent, const std::filesystem::path& home);
// Whether anything exists at the folder (file or directory).
bool isInstalled(Agent agent);
bool isInstalled(Agent agent, const std::filesystem::path& home);
// Whether the folder is readable by the current user.
bool isReadable(Agent agent);
bool isReadable(Agent agent, const std::filesystem::path& home);
// The summary document of the status site: statusPage + "api/v2/summary.json".
std::string statusFeed(Agent agent);

// The two link groups: the account's (Usage, Status), then the agent's own.
std::vector<std::vector<AgentLink>> linkGroups(Agent agent);
// All links of linkGroups, flattened in order.
std::vector<AgentLink> links(Agent agent);

}  // namespace tidemark

template <>
struct std::hash<tidemark::Agent> {
  size_t operator()(tidemark::Agent a) const noexcept { return static_cast<size_t>(a); }
};
