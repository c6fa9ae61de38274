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

#include "kit/models/Conversation.hpp"
#include "kit/models/Reading.hpp"
#include "kit/store/SQLiteCopy.hpp"
#include "kit/support/Date.hpp"

namespace tidemark::CursorReader {

// A conversation not generating now is shown while its last update is this recent.
inline constexpr double recentSeconds = 1800;

// Whether a composer is shown at `now`: it is generating, or its last update is recent.
bool isShown(bool busy, std::optional<Date> lastActivity, Date now);

// Composer id named by some project's "agent-transcripts" folder → that project's display name.
using ProjectMap = std::unordered_map<std::string, std::string>;
// The names in the folder at a path (none when it cannot be listed).
using Children = std::function<std::vector<std::string>(std::string_view path)>;
std::vector<std::string> folderChildren(std::string_view path);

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

// The composer id of a document that begins with `head`, where the head alone settles it: the
// document's first top-level "composerId" is a plain string (no escapes, valid UTF-8) wholly
// inside the head, and so is every key before it. Absent when the head cannot tell; a document
// that is not JSON after all is left out whatever its head says.
std::optional<std::string_view> leadingComposerId(std::string_view head);

// The composer an "agent-transcripts" entry names: Cursor has written a composer's transcript
// as "ID.txt", "ID.jsonl" and "ID/ID.jsonl"; all three name the composer ID. Absent for a
// hidden entry.
std::optional<std::string> transcriptComposer(const std::filesystem::path& entry);

// The project map from ".cursor/projects" under `home`; a later project replaces an earlier
// one for the same composer.
ProjectMap agentProjects(const std::filesystem::path& home);

// A project folder's name from its slug (the project's absolute path with every "/" and "."
// made "-"), rebuilt from the folders on disk: at each level, from "/" down, the folder
// whose name matches the longest run of "-"-joined parts (matched with every character but
// ASCII letters and digits as "-") is taken by its real name; where none matches, a single
// part is taken as it stands. "Users-me-dev-site-io" gives "site.io" where /Users/me/dev/site.io
// exists, else "io". Each folder on the way is listed once.
std::string projectName(std::string_view slug, const Children& children = folderChildren);

}  // namespace tidemark::CursorReader
