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

}  // namespace tidemark::cli
