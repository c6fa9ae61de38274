#include "kit/models/Agent.hpp"

#include <unistd.h>

#include <cstdlib>

#include "kit/support/HomeDirectory.hpp"

namespace tidemark {

namespace {

// The vendors' real hosts.
constexpr std::string_view claudeWeb = "https://claude.ai";
constexpr std::string_view chatgptWeb = "https://chatgpt.com";
constexpr std::string_view cursorWeb = "https://cursor.com";
constexpr std::string_view geminiWeb = "https://geminicli.com";
constexpr std::string_view githubWeb = "https://github.com";

std::string at(std::string_view host, std::string_view path) {
  return std::string(host) + std::string(path);
}

std::vector<AgentInfo> entries() {
  return {
      {.agent = Agent::claude,
       .rawValue = "claude",
       .title = "Claude",
       .symbol = "asterisk",
       .folderName = ".claude",
       .usagePage = "https://claude.ai/settings/usage",
       .statusPage = "https://status.anthropic.com/",
       .statusComponents = {"Claude Code", "Claude API"},
       .folderVariable = "CLAUDE_CONFIG_DIR",
       .ownLinks = {{"Claude", at(claudeWeb, "/"), "house"},
                    {"Billing", at(claudeWeb, "/new#settings/billing"), "creditcard"},
                    {"Claude Code docs", "https://docs.anthropic.com/en/docs/claude-code/overview",
                     "book"}},
       .accountBaseVariable = "TIDEMARK_CLAUDE_API_BASE",
       .accountBase = "https://api.anthropic.com",
       .statusBaseVariable = "TIDEMARK_STATUS_CLAUDE",
       .signInFiles = {".credentials.json"}},
      {.agent = Agent::codex,
       .rawValue = "codex",
       .title = "Codex",
       .symbol = "chevron.left.forwardslash.chevron.right",
       .folderName = ".codex",
       .usagePage = "https://chatgpt.com/codex/settings/usage",
       .statusPage = "https://status.openai.com/",
       .statusComponents = {"Codex API"},
       .folderVariable = "CODEX_HOME",
       .ownLinks = {{"Codex", at(chatgptWeb, "/codex"), "house"},
                    {"Codex docs", "https://developers.openai.com/codex/", "book"}},
       .accountBaseVariable = "TIDEMARK_CHATGPT_BASE",
       .accountBase = chatgptWeb,
       .statusBaseVariable = "TIDEMARK_STATUS_CODEX",
       .signInFiles = {"auth.json"},
       .processPath = "codex"},
      // On a Mac Cursor keeps its files in "Library/Application Support/Cursor"; on Linux, where
      // this kit runs, in the XDG configuration folder. Its sign-in is in its state database.
      // The running editor's executable path holds "/share/cursor/cursor": the .deb's
      // /usr/share/cursor/cursor and the AppImage's /tmp/.mount_Cursor…/usr/share/cursor/cursor.
      {.agent = Agent::cursor,
       .rawValue = "cursor",
       .title = "Cursor",
       .symbol = "cursorarrow.rays",
       .folderName = ".config/Cursor",
       .usagePage = "https://cursor.com/dashboard/usage",
       .statusPage = "https://status.cursor.com/",
       .statusComponents = {"CLI", "IDE"},
       .ownLinks = {{"Cursor", at(cursorWeb, "/"), "house"},
                    {"Billing", at(cursorWeb, "/dashboard/billing"), "creditcard"},
                    {"Cursor docs", "https://docs.cursor.com/", "book"}},
       .accountBaseVariable = "TIDEMARK_CURSOR_BASE",
       .accountBase = cursorWeb,
       .statusBaseVariable = "TIDEMARK_STATUS_CURSOR",
       .signInFiles = {"User/globalStorage/state.vscdb"},
       .processPath = "/share/cursor/cursor",
       .isEditor = true},
      // Gemini CLI keeps no usage page: its quota shows in its own /model view, and its
      // documentation's quota page says what each plan allows. Its account is its Code Assist
      // endpoint, which Gemini CLI itself moves with CODE_ASSIST_ENDPOINT. It runs in node
      // ("/usr/bin/node …/bin/gemini"): its reader tells its node processes from the others by
      // their arguments.
      {.agent = Agent::gemini,
       .rawValue = "gemini",
       .title = "Gemini",
       .symbol = "sparkles",
       .folderName = ".gemini",
       .usagePage = "https://geminicli.com/docs/resources/quota-and-pricing/",
       .statusPage = "https://status.cloud.google.com/",
       .statusComponents = {"Gemini", "Vertex Gemini"},
       .ownLinks = {{"Gemini CLI", at(geminiWeb, "/"), "house"},
                    {"Gemini CLI docs", at(geminiWeb, "/docs/"), "book"}},
       .accountBaseVariable = "TIDEMARK_GEMINI_BASE",
       .accountBase = "https://cloudcode-pa.googleapis.com",
       .statusBaseVariable = "TIDEMARK_STATUS_GEMINI",
       .statusFeedPath = "incidents.json",
       .statusFeedKind = StatusFeed::googleCloud,
       .signInFiles = {"oauth_creds.json"},
       .processPath = "/node"},
      // Copilot CLI: the npm package's node loader starts the native "copilot" of its platform
      // package (…/@github/copilot-linux-x64/copilot), the process that holds a session's lock.
      // Its allowance is GitHub's Copilot user answer, from the GitHub API.
      {.agent = Agent::copilot,
       .rawValue = "copilot",
       .title = "Copilot",
       .symbol = "terminal",
       .folderName = ".copilot",
       .usagePage = "https://github.com/settings/billing/premium_requests_usage",
       .statusPage = "https://www.githubstatus.com/",
       .statusComponents = {"Copilot"},
       .folderVariable = "COPILOT_HOME",
       .ownLinks = {{"Copilot", at(githubWeb, "/copilot"), "house"},
                    {"Billing", at(githubWeb, "/settings/billing"), "creditcard"},
                    {"Copilot CLI docs",
                     "https://docs.github.com/copilot/concepts/agents/about-copilot-cli", "book"}},
       .accountBaseVariable = "TIDEMARK_GITHUB_API_BASE",
       .accountBase = "https://api.github.com",
       .statusBaseVariable = "TIDEMARK_STATUS_COPILOT",
       .signInFiles = {"config.json"},
       .processPath = "copilot"},
  };
}

const std::vector<Agent>& order() {
  static const std::vector<Agent> agents = [] {
    std::vector<Agent> out;
    for (const AgentInfo& entry : catalogue()) out.push_back(entry.agent);
    return out;
  }();
  return agents;
}

}  // namespace

const std::vector<AgentInfo>& catalogue() {
  static const std::vector<AgentInfo> all = entries();
  return all;
}

const Agent* AgentOrder::begin() const {
  return order().data();
}
const Agent* AgentOrder::end() const {
  return order().data() + order().size();
}

const AgentInfo& info(Agent agent) {
  for (const AgentInfo& entry : catalogue())
    if (entry.agent == agent) return entry;
  // An enumerator without its entry is a fault of the catalogue.
  std::abort();
}

std::string_view rawValue(Agent agent) {
  return info(agent).rawValue;
}

std::optional<Agent> agentFromRawValue(std::string_view text) {
  for (Agent agent : allAgents)
    if (rawValue(agent) == text) return agent;
  return std::nullopt;
}

std::string rawValueList(std::string_view between, std::string_view last) {
  std::string list;
  for (size_t i = 0; i < allAgents.size(); ++i) {
    if (i > 0) list += i + 1 == allAgents.size() ? last : between;
    list += rawValue(allAgents[i]);
  }
  return list;
}

std::string_view title(Agent agent) {
  return info(agent).title;
}

std::string folderPath(Agent agent) {
  return "~/" + std::string(info(agent).folderName);
}

std::filesystem::path folderIn(Agent agent, const std::filesystem::path& home) {
  std::string_view variable = info(agent).folderVariable;
  if (!variable.empty())
    if (const char* moved = std::getenv(std::string(variable).c_str()); moved && moved[0] == '/')
      return moved;
  return home / info(agent).folderName;
}

std::filesystem::path defaultURL(Agent agent) {
  return folderIn(agent, HomeDirectory::url());
}

std::filesystem::path signInFileIn(Agent agent, const std::filesystem::path& home) {
  return folderIn(agent, home) / info(agent).signInFiles.front();
}

bool isInstalled(Agent agent, const std::filesystem::path& home) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(folderIn(agent, home), ec)) ||
         std::filesystem::exists(folderIn(agent, home), ec);
}
bool isInstalled(Agent agent) {
  return isInstalled(agent, HomeDirectory::url());
}

bool isReadable(Agent agent, const std::filesystem::path& home) {
  return access(folderIn(agent, home).c_str(), R_OK) == 0;
}
bool isReadable(Agent agent) {
  return isReadable(agent, HomeDirectory::url());
}

std::string statusFeed(Agent agent) {
  return std::string(info(agent).statusPage) + std::string(info(agent).statusFeedPath);
}

std::vector<std::vector<AgentLink>> linkGroups(Agent agent) {
  const AgentInfo& a = info(agent);
  std::vector<AgentLink> account = {
      {"Usage", std::string(a.usagePage), "gauge.with.needle"},
      {"Status", std::string(a.statusPage), "waveform.path.ecg"},
  };
  return {account, a.ownLinks};
}

std::vector<AgentLink> links(Agent agent) {
  std::vector<AgentLink> all;
  for (auto& group : linkGroups(agent)) all.insert(all.end(), group.begin(), group.end());
  return all;
}

}  // namespace tidemark
