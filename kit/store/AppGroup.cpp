#include "kit/store/AppGroup.hpp"

#include <cstdlib>

#include "kit/support/HomeDirectory.hpp"

namespace tidemark::AppGroup {

namespace {

std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // The base-directory convention ignores relative values.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> container() {
  if (auto explicitContainer = absoluteFromEnvironment("TIDEMARK_GROUP_CONTAINER"))
    return explicitContainer;
  if (auto state = absoluteFromEnvironment("XDG_STATE_HOME")) return *state / folderName;
  std::filesystem::path home = HomeDirectory::path();
  if (home.empty() || !home.is_absolute()) return std::nullopt;
  return home / ".local" / "state" / folderName;
}

}  // namespace tidemark::AppGroup
