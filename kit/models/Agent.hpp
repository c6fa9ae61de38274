// The coding agents and their catalogue: everything fixed per agent (names, icons, folders,
// pages, status sites, links, the settings of its addresses, its sign-in files, how its
// processes are told apart) is one entry of data. Adding an agent is one enumerator and one
// entry here; its reader, its account's request and the rest register in the rooms that own them.
//
// Immutable after first use; any thread may read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/models/AgentLink.hpp"

namespace tidemark {

enum class Agent { claude, codex, cursor, gemini, copilot };

// The kinds of status feed the kit reads: a Statuspage site's summary, or the incident list of
// Google's cloud status site.
enum class StatusFeed { statuspage, googleCloud };

// The constants of one agent.
struct AgentInfo {
  Agent agent;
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
  std::vector<AgentLink> ownLinks = {};  // the agent's own links, after the account's
  // The settings that point the kit's asks elsewhere, and the account host's real address.
  std::string_view accountBaseVariable = {};
  std::string_view accountBase = {};
  std::string_view statusBaseVariable = {};
  // The status site's feed, relative to its root, and the kind of document it is.
  std::string_view statusFeedPath = "api/v2/summary.json";
  StatusFeed statusFeedKind = StatusFeed::statuspage;
  // The files that hold its sign-in, relative to its folder; the first is the one it renews.
  std::vector<std::string_view> signInFiles = {};
  // Text in the executable path of its running processes; empty: they are known otherwise.
  std::string_view processPath = {};
  // It runs as an editor with windows of its own, never inside a terminal.
  bool isEditor = false;
};

// Every entry, in catalogue order: the order of every walk over agents.
const std::vector<AgentInfo>& catalogue();

// The agents in catalogue order, walked like an array (for, begin/end, size, []).
struct AgentOrder {
  const Agent* begin() const;
  const Agent* end() const;
  size_t size() const { return static_cast<size_t>(end() - begin()); }
  Agent operator[](size_t i) const { return begin()[i]; }
};
inline constexpr AgentOrder allAgents{};

const AgentInfo& info(Agent agent);

std::string_view rawValue(Agent agent);
// The agent whose raw value is `text`; absent for any other text.
std::optional<Agent> agentFromRawValue(std::string_view text);
// The raw values in catalogue order as a list for messages and help: `between` after each but
// the last two, `last` between those ("claude, codex and cursor" for ", " and " and ").
std::string rawValueList(std::string_view between, std::string_view last);

std::string_view title(Agent agent);
// "~/" followed by the folder name: a display text, never resolved.
std::string folderPath(Agent agent);
// The agent's folder inside the real home folder (HomeDirectory), or inside `home` when given;
// the folder its variable names instead (CLAUDE_CONFIG_DIR, CODEX_HOME), when that is set to an
// absolute path.
std::filesystem::path defaultURL(Agent agent);
std::filesystem::path folderIn(Agent agent, const std::filesystem::path& home);
// The agent's sign-in file (the first of signInFiles) in its folder under `home`.
std::filesystem::path signInFileIn(Agent agent, const std::filesystem::path& home);
// Whether anything exists at the folder (file or directory).
bool isInstalled(Agent agent);
bool isInstalled(Agent agent, const std::filesystem::path& home);
// Whether the folder is readable by the current user.
bool isReadable(Agent agent);
bool isReadable(Agent agent, const std::filesystem::path& home);
// The feed of the status site: statusPage + statusFeedPath.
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
