// What the agents' readers read on this machine, as the file watches of the daemon and of
// `tidemark read --follow` follow it. Plain functions; any thread.
#pragma once

#include <filesystem>
#include <vector>

#include "kit/companion/AccountLayer.hpp"
#include "kit/desktop/FileWatch.hpp"
#include "kit/models/Agent.hpp"
#include "kit/readers/SnapshotReader.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::cli {

// The sources the agents' readers declare for `home` at `now` (Codex's folders follow the day),
// as watches: a source with its sub-folders is watched with them. The agents of `folders` are
// read in the folder given there (another account's home).
std::vector<FileWatch::Target> agentWatchTargets(const std::vector<Agent>& agents,
                                                 const std::filesystem::path& home, Date now,
                                                 const SnapshotReader::Folders& folders = {});
// The same for the agents of every layer, each in its layer's homes.
std::vector<FileWatch::Target> agentWatchTargets(const std::vector<AccountLayer>& layers,
                                                 const std::filesystem::path& home, Date now);

}  // namespace tidemark::cli
