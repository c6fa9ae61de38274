// The one way to find the current user's real home folder.
#pragma once

#include <filesystem>
#include <string>

namespace tidemark::HomeDirectory {

// The home folder of the process's real user id from the user database; when the database has
// no entry or no home folder, the platform's notion ($HOME, then the file system's).
std::string path();
std::filesystem::path url();

}  // namespace tidemark::HomeDirectory
