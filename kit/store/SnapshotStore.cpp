#include "kit/store/SnapshotStore.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kit/store/AppGroup.hpp"
#include "kit/store/SnapshotJson.hpp"

namespace tidemark {

namespace fs = std::filesystem;

namespace {

// Temporary files are named ".snapshot.json.<random>" beside the document, so they never
// clash with another writer's and are easy to find again.
constexpr std::string_view temporaryPrefix = ".snapshot.json.";

std::error_code lastError() {
  return {errno, std::generic_category()};
}

// Writes all of `text` to `fd`.
std::error_code writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Removes temporary files that writers killed before their rename left behind. A live writer
// holds a lock on its temporary file for its whole life, so a file whose lock can be taken
// belongs to nobody.
void removeAbandonedTemporaries(const fs::path& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(temporaryPrefix)) continue;
    int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dirfd(dir), entry->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

// Makes the rename itself durable.
void syncDirectory(const fs::path& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::error_code replaceAtomically(const fs::path& url, std::string_view text) {
  fs::path directory = url.parent_path();
  removeAbandonedTemporaries(directory);
  std::string temporary = (directory / (std::string(temporaryPrefix) + "XXXXXX")).string();
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return lastError();
  std::error_code error;
  mode_t mask = umask(0);
  umask(mask);
  if (flock(fd, LOCK_EX) != 0 || fchmod(fd, 0666 & ~mask) != 0) error = lastError();
  if (!error) error = writeAll(fd, text);
  if (!error && fsync(fd) != 0) error = lastError();
  if (!error && rename(temporary.c_str(), url.c_str()) != 0) error = lastError();
  if (error) unlink(temporary.c_str());
  close(fd);
  if (!error) syncDirectory(directory);
  return error;
}

// Reads a whole regular file; a FIFO or device is never opened for reading (it could block).
std::optional<std::string> readWhole(const fs::path& url) {
  int fd = open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> text;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    text.emplace();
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        text.reset();
        break;
      }
      if (n == 0) break;
      text->append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return text;
}

}  // namespace

std::optional<SnapshotStore> SnapshotStore::shared() {
  auto container = AppGroup::container();
  if (!container) return std::nullopt;
  return SnapshotStore(*container);
}

SnapshotStore::SnapshotStore(const fs::path& directory) : url_(directory / "snapshot.json") {}

std::error_code SnapshotStore::write(const Snapshot& snapshot) const {
  std::error_code error;
  fs::create_directories(url_.parent_path(), error);
  if (error) return error;
  auto encoded = SnapshotJson::encode(snapshot);
  if (encoded.error) return encoded.error;
  return replaceAtomically(url_, encoded.text);
}

std::optional<Snapshot> SnapshotStore::read() const {
  return readFile(url_);
}

std::optional<Snapshot> SnapshotStore::readFile(const fs::path& file) {
  auto text = readWhole(file);
  if (!text) return std::nullopt;
  return SnapshotJson::decode(*text);
}

std::expected<Snapshot, std::string> SnapshotStore::readFileExplained(const fs::path& file) {
  auto text = readWhole(file);
  if (!text) return std::unexpected("cannot be read");
  auto snapshot = SnapshotJson::decodeExplained(*text);
  if (!snapshot) return std::unexpected("is not a snapshot document: " + snapshot.error());
  return snapshot;
}

}  // namespace tidemark
