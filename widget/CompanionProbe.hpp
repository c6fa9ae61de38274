// Whether the companion (`tidemark daemon`) runs for a state folder: it holds an exclusive lock
// on daemon.lock there for its life, and the file holds its pid. The widget asks to choose its
// empty state's words and to whom "Refresh now" goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace tidemark::widget::CompanionProbe {

// The daemon's pid while some process holds the lock on `folder`/daemon.lock; none otherwise
// (no file, a free lock, or a pid that does not read).
std::optional<pid_t> running(const std::filesystem::path& folder);

}  // namespace tidemark::widget::CompanionProbe
