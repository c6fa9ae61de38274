// The user's private folders for Tidemark's passing files (the copies of Cursor's database, the
// status cache): "tidemark" under $XDG_RUNTIME_DIR (memory, cleared at logout) and under
// $XDG_CACHE_HOME (by default ~/.cache). A folder is used only when lstat shows a real folder
// (no link) of this user; one of ours with another mode is set to 0700 first. Another owner, a
// link or a file in its place, and the next place is used, and standard error says why.
//
// Threading: any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tidemark::PrivateFolder {

// $XDG_RUNTIME_DIR/tidemark, then $XDG_CACHE_HOME/tidemark (~/.cache/tidemark when that is not
// set): where copies go, best in memory. Relative XDG values are ignored, as the XDG rules ask.
std::vector<std::filesystem::path> runtimeFirst();
// The same two the other way round: for what should outlive a logout.
std::vector<std::filesystem::path> cacheFirst();

// `folder` ready for private files: made 0700 when missing (its parents as needed), then
// checked as above. The reason it cannot be used otherwise ("owned by another user").
std::expected<std::filesystem::path, std::string> prepare(const std::filesystem::path& folder);

// The first of `candidates` that prepare accepts. Each one refused is told on standard error:
// "tidemark: not using FOLDER (REASON)". Absent when none can be used.
std::optional<std::filesystem::path> first(const std::vector<std::filesystem::path>& candidates);

}  // namespace tidemark::PrivateFolder
