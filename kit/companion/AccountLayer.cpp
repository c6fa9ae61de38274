#include "kit/companion/AccountLayer.hpp"

#include <algorithm>

namespace tidemark {

namespace fs = std::filesystem;

fs::path AccountLayer::folder(Agent agent, const fs::path& home) const {
  auto it = homes.find(agent);
  return it == homes.end() ? folderIn(agent, home) : it->second.folder;
}

fs::path AccountLayer::signInFile(Agent agent, const fs::path& home) const {
  return folder(agent, home) / info(agent).signInFiles.front();
}

void AccountLayer::assign(const std::map<Agent, AccountHome>& rank,
                          const std::vector<Agent>& agents, const fs::path& home) {
  std::vector<Agent> read;
  SnapshotReader::Folders folders;
  for (Agent agent : agents) {
    auto h = rank.find(agent);
    if (h == rank.end()) continue;
    read.push_back(agent);
    if (h->second.folder != folderIn(agent, home)) folders[agent] = h->second.folder;
  }
  homes = rank;
  pass.setAgents(std::move(read));
  pass.setFolders(std::move(folders));
}

namespace AccountLayers {

std::vector<std::map<Agent, AccountHome>> homeRanks(const std::vector<Agent>& agents,
                                                    const std::vector<AccountHome>& configured,
                                                    const fs::path& home) {
  std::vector<std::map<Agent, AccountHome>> ranks(1);
  for (Agent agent : agents) {
    auto homes = canHaveSeveralHomes(agent)
                     ? accountHomes(agent, configured, home)
                     : std::vector<AccountHome>{{agent, folderIn(agent, home)}};
    if (ranks.size() < homes.size()) ranks.resize(homes.size());
    for (size_t i = 0; i < homes.size(); ++i) ranks[i][agent] = homes[i];
  }
  return ranks;
}

std::vector<AccountLayer> made(const std::vector<Agent>& agents,
                               const std::vector<AccountHome>& configured, const fs::path& home) {
  auto ranks = homeRanks(agents, configured, home);
  std::vector<AccountLayer> layers(ranks.size());
  for (size_t i = 0; i < ranks.size(); ++i) {
    layers[i].pass = Pass({}, home);
    layers[i].first = i == 0;
    layers[i].assign(ranks[i], agents, home);
  }
  return layers;
}

std::vector<Agent> askedIn(const std::vector<AccountLayer>& layers, size_t index) {
  auto identity = [](const AccountLayer& l, Agent agent) {
    auto it = l.pass.local().identities.find(agent);
    return it == l.pass.local().identities.end() ? Identity{} : it->second;
  };
  auto reads = [](const AccountLayer& l, Agent agent) {
    return std::ranges::find(l.pass.agents(), agent) != l.pass.agents().end();
  };
  std::vector<Agent> agents = layers[index].pass.agents();
  std::erase_if(agents, [&](Agent agent) {
    for (size_t i = 0; i < index; ++i)
      if (reads(layers[i], agent) &&
          AccountMerge::sameAccount(identity(layers[i], agent), identity(layers[index], agent)))
        return true;
    return false;
  });
  return agents;
}

Snapshot combined(const std::vector<AccountLayer>& layers, const fs::path& home, Date now,
                  const std::optional<Snapshot>& stored) {
  std::vector<AccountMerge::Part> parts;
  for (const AccountLayer& layer : layers)
    parts.push_back({layer.pass.snapshot(now, layer.first ? stored : std::nullopt), layer.homes});
  return AccountMerge::combined(parts, home, now);
}

}  // namespace AccountLayers

}  // namespace tidemark
