// The directory that the writer (the companion tool) and the widget share.
#pragma once

#include <filesystem>
#include <optional>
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

}  // namespace tidemark::AppGroup
