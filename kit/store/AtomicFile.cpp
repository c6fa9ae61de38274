#include "kit/store/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include "kit/support/Descriptor.hpp"
#include "kit/support/PausePoint.hpp"

namespace tidemark::AtomicFile {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

// The name every temporary of `url` starts with: ".snapshot.json." for snapshot.json.
std::string temporaryPrefix(const fs::path& url) {
  std::string prefix = ".";
  prefix += url.filename().string();
  prefix += '.';
  return prefix;
}

std::string randomName(const std::string& prefix) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = prefix;
  for (int i = 0; i < 12; ++i) name += letters[random() % (sizeof letters - 1)];
  return name;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The open, locked temporary and the name it goes by in the folder.
struct Temporary {
  Descriptor fd;
  std::string name;
};

// A nameless file, locked, written and synced, then linked in under a fresh temporary name:
// the name never exists without the lock. ENOTSUP-like errors mean the file system cannot.
std::error_code linkedTemporary(int folder, const std::string& prefix, std::string_view text,
                                mode_t mode, Temporary& out) {
  Descriptor fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (!fd.ok()) return lastError();
  if (flock(fd.get(), LOCK_EX) != 0) return lastError();
  if (auto error = writeAll(fd.get(), text)) return error;
  if (fsync(fd.get()) != 0) return lastError();
  std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  for (;;) {
    std::string name = randomName(prefix);
    if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      out = {std::move(fd), std::move(name)};
      return {};
    }
    if (errno != EEXIST) return lastError();
  }
}

// Where nameless files cannot be made: a named temporary, locked, and checked to be still the
// one under its name (a sweep may have taken it between the two), else made again.
std::error_code namedTemporary(int folder, const std::string& prefix, std::string_view text,
                               mode_t mode, Temporary& out) {
  for (;;) {
    std::string name = randomName(prefix);
    Descriptor fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.ok() && errno == EEXIST) continue;
    if (!fd.ok()) return lastError();
    if (flock(fd.get(), LOCK_EX) != 0) return lastError();
    struct stat opened {
    }, named{};
    if (fstat(fd.get(), &opened) != 0) return lastError();
    if (fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, named))
      continue;
    if (auto error = writeAll(fd.get(), text)) {
      unlinkat(folder, name.c_str(), 0);
      return error;
    }
    if (fsync(fd.get()) != 0) {
      std::error_code error = lastError();
      unlinkat(folder, name.c_str(), 0);
      return error;
    }
    out = {std::move(fd), std::move(name)};
    return {};
  }
}

bool cannotMakeNamelessFiles(std::error_code error) {
  return error == std::errc::operation_not_supported || error == std::errc::is_a_directory ||
         error == std::errc::invalid_argument || error == std::errc::no_such_file_or_directory;
}

void removeAbandoned(int folder, const std::string& prefix) {
  for (const std::string& name : namesIn(folder, prefix)) {
    Descriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok()) continue;
    struct stat opened {
    }, named{};
    // A live writer holds the lock for its temporary's whole named life. Once the lock is
    // ours, the name must still be the file locked: its writer may have renamed it meanwhile.
    if (fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
        flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named))
      unlinkat(folder, name.c_str(), 0);
  }
}

std::error_code replaceIn(int folder, const fs::path& url, std::string_view text, mode_t mode) {
  std::string prefix = temporaryPrefix(url);
  removeAbandoned(folder, prefix);
  Temporary temporary;
  std::error_code error = linkedTemporary(folder, prefix, text, mode, temporary);
  if (error && cannotMakeNamelessFiles(error))
    error = namedTemporary(folder, prefix, text, mode, temporary);
  if (error) return error;
  PausePoint::reach("store.temporaryNamed");
  std::string name = url.filename().string();
  if (renameat(folder, temporary.name.c_str(), folder, name.c_str()) != 0) {
    error = lastError();
    unlinkat(folder, temporary.name.c_str(), 0);
    return error;
  }
  // Makes the rename itself durable.
  fsync(folder);
  return {};
}

fs::path folderOf(const fs::path& url) {
  return url.has_parent_path() ? url.parent_path() : fs::path(".");
}

}  // namespace

std::error_code replace(const fs::path& url, std::string_view text, mode_t mode) {
  Descriptor folder(::open(folderOf(url).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.ok()) return lastError();
  return replaceIn(folder.get(), url, text, mode);
}

void removeAbandonedTemporaries(const fs::path& url) {
  Descriptor folder(::open(folderOf(url).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.ok()) removeAbandoned(folder.get(), temporaryPrefix(url));
}

}  // namespace tidemark::AtomicFile
