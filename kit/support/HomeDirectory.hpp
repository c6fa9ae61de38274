// The one way to find the current user's home folder.
#pragma once

#include <filesystem>
#include <string>

namespace tidemark::HomeDirectory {

// The home folder: $HOME, as every Linux desktop program takes it; when HOME is unset or empty,
// the home folder of the process's real user id in the user database; "/" when it has none.
std::string path();
std::filesystem::path url();

// The user's own folders: $XDG_CONFIG_HOME (else ~/.config) and $XDG_DATA_HOME (else
// ~/.local/share); a relative setting is ignored, as the base-directory convention says.
std::filesystem::path configHome();
std::filesystem::path dataHome();

// `folder` for a person, with the home folder `home` written "~" ("~/src/app", "~"); a folder
// outside the home, or any folder when the home is the root, as it is.
std::string abbreviated(const std::string& folder, const std::filesystem::path& home);

}  // namespace tidemark::HomeDirectory
