// The one entry point that turns the agents' local state on this machine into a fresh
// snapshot: each requested agent's quota reading and conversations, from its files, its
// sign-in and the process table. Merging the account fetch and storing the snapshot are the
// host's steps.
//
// Stateless; never fails: every reader absorbs its own failures. Two calls may run at once.
#pragma once

#include <filesystem>
#include <vector>

#include "kit/models/Agent.hpp"
#include "kit/models/Date.hpp"
#include "kit/models/Snapshot.hpp"

namespace tidemark::SnapshotReader {

// The executable path of the running Cursor editor contains this: the .deb's
// /usr/share/cursor/cursor and the AppImage's /tmp/.mount_Cursor…/usr/share/cursor/cursor.
inline constexpr std::string_view cursorEditorPath = "/share/cursor/cursor";

// The snapshot of `agents` (in that order) in the user's real home folder, read at `now`. An
// agent whose folder cannot be read contributes nothing. Conversations of all agents are in
// activity order; `accounts` stays empty.
Snapshot read(const std::vector<Agent>& agents, Date now);
// The same with `home` as the home folder.
Snapshot read(const std::vector<Agent>& agents, Date now, const std::filesystem::path& home);

}  // namespace tidemark::SnapshotReader
