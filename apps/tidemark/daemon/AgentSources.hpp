// What the agents' readers read on this machine, as the file watches of the daemon and of
// `tidemark read --follow` follow it. Plain functions; any thread.
#pragma once

#include <filesystem>
#include <vector>

#include "kit/desktop/FileWatch.hpp"
#include "kit/models/Agent.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::cli {

// Claude's projects and sessions, Codex's session folders of today and yesterday, Cursor's
// state database and its log, and every sign-in file, at `now` (Codex's folders follow the day).
std::vector<FileWatch::Target> agentWatchTargets(const std::vector<Agent>& agents,
                                                 const std::filesystem::path& home, Date now);

}  // namespace tidemark::cli
