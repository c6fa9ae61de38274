#include "kit/models/Agent.hpp"

#include <unistd.h>

#include "kit/support/HomeDirectory.hpp"

namespace tidemark {

namespace {

// The vendors' real hosts.
constexpr std::string_view claudeWeb = "https://claude.ai";
constexpr std::string_view chatgptWeb = "https://chatgpt.com";
constexpr std::string_view cursorWeb = "https://cursor.com";

const std::array<AgentInfo, 3>& table() {
  static const std::array<AgentInfo, 3> agents = {{
      {"claude", "Claude", "asterisk", ".claude", "https://claude.ai/settings/usage",
       "https://status.anthropic.com/", {"Claude Code", "Claude API"}},
      {"codex", "Codex", "chevron.left.forwardslash.chevron.right", ".codex",
       "https://chatgpt.com/codex/settings/usage", "https://status.openai.com/", {"Codex API"}},
      // On a Mac Cursor keeps its files in "Library/Application Support/Cursor"; on Linux, where
      // this kit runs, in the XDG configuration folder.
      {"cursor", "Cursor", "cursorarrow.rays", ".config/Cursor", "https://cursor.com/dashboard/usage",
       "https://status.cursor.com/", {"CLI", "IDE"}},
  }};
  return agents;
}

std::vector<AgentLink> ownLinks(Agent agent) {
  switch (agent) {
    case Agent::claude:
      return {{"Claude", std::string(claudeWeb) + "/", "house"},
              {"Billing", std::string(claudeWeb) + "/new#settings/billing", "creditcard"},
              {"Claude Code docs", "https://docs.anthropic.com/en/docs/claude-code/overview", "book"}};
    case Agent::codex:
      return {{"Codex", std::string(chatgptWeb) + "/codex", "house"},
              {"Codex docs", "https://developers.openai.com/codex/", "book"}};
    case Agent::cursor:
      return {{"Cursor", std::string(cursorWeb) + "/", "house"},
              {"Billing", std::string(cursorWeb) + "/dashboard/billing", "creditcard"},
              {"Cursor docs", "https://docs.cursor.com/", "book"}};
  }
  return {};
}

}  // namespace

const AgentInfo& info(Agent agent) { return table()[static_cast<size_t>(agent)]; }

std::string_view rawValue(Agent agent) { return info(agent).rawValue; }

std::optional<Agent> agentFromRawValue(std::string_view text) {
  for (Agent agent : allAgents)
    if (rawValue(agent) == text) return agent;
  return std::nullopt;
}

std::string_view title(Agent agent) { return info(agent).title; }

std::string folderPath(Agent agent) { return "~/" + std::string(info(agent).folderName); }

std::filesystem::path folderIn(Agent agent, const std::filesystem::path& home) {
  return home / info(agent).folderName;
}

std::filesystem::path defaultURL(Agent agent) { return folderIn(agent, HomeDirectory::url()); }

bool isInstalled(Agent agent, const std::filesystem::path& home) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(folderIn(agent, home), ec)) ||
         std::filesystem::exists(folderIn(agent, home), ec);
}
bool isInstalled(Agent agent) { return isInstalled(agent, HomeDirectory::url()); }

bool isReadable(Agent agent, const std::filesystem::path& home) {
  return access(folderIn(agent, home).c_str(), R_OK) == 0;
}
bool isReadable(Agent agent) { return isReadable(agent, HomeDirectory::url()); }

std::string statusFeed(Agent agent) {
  return std::string(info(agent).statusPage) + "api/v2/summary.json";
}

std::vector<std::vector<AgentLink>> linkGroups(Agent agent) {
  const AgentInfo& a = info(agent);
  std::vector<AgentLink> account = {
      {"Usage", std::string(a.usagePage), "gauge.with.needle"},
      {"Status", std::string(a.statusPage), "waveform.path.ecg"},
  };
  return {account, ownLinks(agent)};
}

std::vector<AgentLink> links(Agent agent) {
  std::vector<AgentLink> all;
  for (auto& group : linkGroups(agent)) all.insert(all.end(), group.begin(), group.end());
  return all;
}

}  // namespace tidemark
