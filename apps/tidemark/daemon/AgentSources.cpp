#include "apps/tidemark/daemon/AgentSources.hpp"

#include <ctime>

namespace tidemark::cli {

namespace fs = std::filesystem;

namespace {

std::string dayFolder(Date now, int daysBefore) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970(now)) - daysBefore * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

}  // namespace

std::vector<FileWatch::Target> agentWatchTargets(const std::vector<Agent>& agents,
                                                 const fs::path& home, Date now) {
  std::vector<FileWatch::Target> targets;
  for (Agent agent : agents) {
    fs::path folder = folderIn(agent, home);
    switch (agent) {
      case Agent::claude:
        targets.push_back({folder});
        targets.push_back({folder / "projects", true});
        targets.push_back({folder / "sessions"});
        targets.push_back({folder / "cache"});
        break;
      case Agent::codex:
        targets.push_back({folder});
        for (int day : {0, 1}) targets.push_back({folder / "sessions" / dayFolder(now, day)});
        break;
      case Agent::cursor:
        targets.push_back({folder / "User" / "globalStorage"});
        break;
    }
  }
  return targets;
}

}  // namespace tidemark::cli
