// The directory that the writer (the companion tool) and the widget share.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tidemark::AppGroup {

// The application group's identifier: the developer-team prefix, a point, the application's
// reverse-DNS identifier.
inline constexpr std::string_view id = "K4ZP7TW2MD.com.vantorix.Tidemark";

// The folder under the user's state folder that holds the shared documents: Linux programs keep
// their state in a folder named after themselves.
inline constexpr std::string_view folderName = "tidemark";

// $TIDEMARK_GROUP_CONTAINER when set; else $XDG_STATE_HOME (by default ~/.local/state) joined
// with `folderName`; absent when neither resolves. Looked up anew on every call.
std::optional<std::filesystem::path> container();

// `folder` as a state folder may be used: a folder (or a link to one) of this user's that no
// other user can write, or none yet (its first writer makes it). Another user who can write in
// it could put links in the place of its files or name any process in its lock files. One of
// this user's that others can write is set to 0700 first, as the private folders are. The
// reason it cannot be used otherwise, naming its owner: "owned by user bob (uid 1001)".
std::expected<std::filesystem::path, std::string> checked(const std::filesystem::path& folder);

}  // namespace tidemark::AppGroup
