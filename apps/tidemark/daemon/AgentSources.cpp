#include "apps/tidemark/daemon/AgentSources.hpp"

#include "kit/readers/AgentReaders.hpp"

namespace tidemark::cli {

std::vector<FileWatch::Target> agentWatchTargets(const std::vector<Agent>& agents,
                                                 const std::filesystem::path& home, Date now,
                                                 const SnapshotReader::Folders& folders) {
  std::vector<FileWatch::Target> targets;
  for (const ReadSource& source : sourcesOf(agents, home, now, folders))
    targets.push_back({source.path, source.reach == ReadSource::Reach::subfolders});
  return targets;
}

std::vector<FileWatch::Target> agentWatchTargets(const std::vector<AccountLayer>& layers,
                                                 const std::filesystem::path& home, Date now) {
  std::vector<FileWatch::Target> targets;
  for (const AccountLayer& layer : layers)
    for (auto& target : agentWatchTargets(layer.pass.agents(), home, now, layer.pass.folders()))
      targets.push_back(std::move(target));
  return targets;
}

}  // namespace tidemark::cli
