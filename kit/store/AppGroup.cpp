#include "kit/store/AppGroup.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// "user bob (uid 1001)", or "uid 1001" where the user database has no name for it.
std::string userNamed(uid_t uid) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  std::string id = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return id;
  return "user " + std::string(found->pw_name) + " (" + id + ")";
}

}  // namespace

std::expected<std::filesystem::path, std::string> checked(const std::filesystem::path& folder) {
  struct stat seen {};
  if (::stat(folder.c_str(), &seen) != 0) {
    if (errno == ENOENT) return folder;
    return std::unexpected(std::strerror(errno));
  }
  if (!S_ISDIR(seen.st_mode)) return std::unexpected("not a folder");
  if (seen.st_uid != ::geteuid()) return std::unexpected("owned by " + userNamed(seen.st_uid));
  if ((seen.st_mode & (S_IWGRP | S_IWOTH)) == 0) return folder;
  // Set through the folder itself, so that nothing put in its place meanwhile is changed.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat opened {};
  bool same = fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev &&
              opened.st_ino == seen.st_ino;
  bool fixed = same && ::fchmod(fd, S_IRWXU) == 0;
  std::string error = std::strerror(errno);
  if (fd >= 0) ::close(fd);
  if (!same) return std::unexpected("replaced while it was checked");
  if (!fixed)
    return std::unexpected("writable by other users, and its mode cannot be set to 0700: " + error);
  return folder;
}

std::optional<std::filesystem::path> container() {
  if (auto explicitContainer = absoluteFromEnvironment("TIDEMARK_GROUP_CONTAINER"))
    return explicitContainer;
  if (auto state = absoluteFromEnvironment("XDG_STATE_HOME")) return *state / folderName;
  std::filesystem::path home = HomeDirectory::path();
  if (home.empty() || !home.is_absolute()) return std::nullopt;
  return home / ".local" / "state" / folderName;
}

}  // namespace tidemark::AppGroup
