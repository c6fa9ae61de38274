#include "apps/tidemark/AgentList.hpp"

#include <algorithm>
#include <sstream>

namespace tidemark::cli {

Option agentsOption() {
  return {"--agents", "LIST", "only these agents, comma-separated: claude,codex,cursor"};
}

std::optional<std::vector<Agent>> agentsFrom(const Args& args, const std::string& command) {
  if (!args.has("--agents")) return std::vector<Agent>(allAgents.begin(), allAgents.end());
  std::vector<Agent> named;
  for (const std::string& list : args.values("--agents")) {
    std::stringstream words(list);
    for (std::string word; std::getline(words, word, ',');) {
      if (word.empty()) continue;
      auto agent = agentFromRawValue(word);
      if (!agent) {
        usageError("tidemark " + command + ": unknown agent " + printable(word) +
                   " (the agents are claude, codex and cursor)");
        return std::nullopt;
      }
      named.push_back(*agent);
    }
  }
  if (named.empty()) {
    usageError("tidemark " + command + ": --agents names no agent");
    return std::nullopt;
  }
  std::vector<Agent> out;
  for (Agent agent : allAgents)
    if (std::ranges::find(named, agent) != named.end()) out.push_back(agent);
  return out;
}

}  // namespace tidemark::cli
