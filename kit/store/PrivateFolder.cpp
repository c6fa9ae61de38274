#include "kit/store/PrivateFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "kit/support/HomeDirectory.hpp"

namespace tidemark::PrivateFolder {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

fs::path cacheFolder() {
  if (auto cache = absoluteFromEnvironment("XDG_CACHE_HOME")) return *cache / "tidemark";
  return HomeDirectory::url() / ".cache" / "tidemark";
}

std::optional<fs::path> runtimeFolder() {
  if (auto runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR")) return *runtime / "tidemark";
  return std::nullopt;
}

std::string systemError() {
  return std::strerror(errno);
}

}  // namespace

std::vector<fs::path> runtimeFirst() {
  std::vector<fs::path> folders;
  if (auto runtime = runtimeFolder()) folders.push_back(*runtime);
  folders.push_back(cacheFolder());
  return folders;
}

std::vector<fs::path> cacheFirst() {
  std::vector<fs::path> folders{cacheFolder()};
  if (auto runtime = runtimeFolder()) folders.push_back(*runtime);
  return folders;
}

std::expected<fs::path, std::string> prepare(const fs::path& folder) {
  std::error_code ignored;
  fs::create_directories(folder.parent_path(), ignored);
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
    return std::unexpected(systemError());
  struct stat seen {};
  if (::lstat(folder.c_str(), &seen) != 0) return std::unexpected(systemError());
  if (S_ISLNK(seen.st_mode)) return std::unexpected("a symbolic link");
  if (!S_ISDIR(seen.st_mode)) return std::unexpected("not a folder");
  if (seen.st_uid != ::geteuid()) return std::unexpected("owned by another user");
  if ((seen.st_mode & 07777) != S_IRWXU) {
    // Set through the folder itself, so that nothing put in its place meanwhile is changed.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(systemError());
    struct stat opened {};
    bool same =
        ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
    bool fixed = same && ::fchmod(fd, S_IRWXU) == 0;
    std::string error = systemError();
    ::close(fd);
    if (!same) return std::unexpected("replaced while it was checked");
    if (!fixed) return std::unexpected("its mode cannot be set to 0700: " + error);
  }
  return folder;
}

std::optional<fs::path> first(const std::vector<fs::path>& candidates) {
  for (const fs::path& folder : candidates) {
    auto prepared = prepare(folder);
    if (prepared) return *prepared;
    std::cerr << "tidemark: not using " << folder.string() << " (" << prepared.error() << ")\n";
  }
  return std::nullopt;
}

}  // namespace tidemark::PrivateFolder
