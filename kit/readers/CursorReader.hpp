// Cursor's account identity and its agent conversations (composers), read from the editor's
// state database (through a private copy) and from the project folders under
// "~/.cursor/projects", each named by a slug of the project's path and holding one
// "agent-transcripts" entry per agent conversation run in that project. Cursor's quota windows
// come from its web account, not from here.
//
// Stateless; nothing is reported: what cannot be read is left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/accounts/SQLiteCopy.hpp"
#include "kit/models/Conversation.hpp"
#include "kit/models/Date.hpp"
#include "kit/models/Reading.hpp"

namespace tidemark::CursorReader {

// A conversation not generating now is shown while its last update is this recent.
inline constexpr double recentSeconds = 1800;

// Entry name in some project's "agent-transcripts" folder → that project's display name.
using ProjectMap = std::unordered_map<std::string, std::string>;
// Whether a file or folder exists at a path.
using Exists = std::function<bool(std::string_view path)>;
bool fileExists(std::string_view path);

// A reading that carries only the identity (Credentials::cursorIdentity).
Reading read(const std::filesystem::path& home);
Reading read(const SQLiteCopy& database);

// The composers that are generating now or were updated in the last 30 minutes and have an
// agent-transcript entry in some project, ordered by sortedByActivity. Every conversation has
// the editor's pid as its pid (0 when no editor runs) and as its application pid.
std::vector<Conversation> conversations(const std::filesystem::path& home, Date now,
                                        std::optional<int64_t> editorPID);
// The same over an open copy of the state database; its rows are visited one at a time.
std::vector<Conversation> conversations(const SQLiteCopy& database,
                                        const std::filesystem::path& home, Date now,
                                        std::optional<int64_t> editorPID);
// The file-free core: composer documents (the "composerData:" values) in the order given.
std::vector<Conversation> conversationsFromComposers(const std::vector<std::string>& composers,
                                                     const ProjectMap& projects, Date now,
                                                     std::optional<int64_t> editorPID);

// The project map from ".cursor/projects" under `home`; a later project replaces an earlier
// one for the same entry name.
ProjectMap agentProjects(const std::filesystem::path& home);

// A project folder's name from its slug (the project's absolute path with every "/" made "-"),
// rebuilt by asking `exists` for the longest run of "-"-joined parts first at each level; a
// single part is taken unchecked. "Users-me-dev-my-app" gives "my-app" where /Users/me/dev/my-app
// exists, else "app".
std::string projectName(std::string_view slug, const Exists& exists = fileExists);

}  // namespace tidemark::CursorReader
