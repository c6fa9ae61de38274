#include "kit/companion/DaemonLock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "kit/process/ProcessTree.hpp"

namespace tidemark {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

// The pid written in the lock file; absent when there is none (the holder has not written it
// yet) or it is no pid.
std::optional<pid_t> pidIn(int fd) {
  char text[32] = {};
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(text, text + n, pid);
  if (error != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

// The descriptor still names the file at `file`: the lock was not taken on a file that its
// owner removed in the meantime.
bool stillNamed(int fd, const fs::path& file) {
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && lstat(file.c_str(), &named) == 0 &&
         opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}

}  // namespace

std::expected<DaemonLock, DaemonLock::Refusal> DaemonLock::acquire(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(Refusal{.error = error});
  const fs::path file = folder / fileName;
  // A reader that asks `running` holds a shared lock for a moment, and a holder needs a moment
  // to write its pid: a few short tries tell those apart from a daemon that runs.
  for (int attempt = 0;; ++attempt) {
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(Refusal{.error = lastError()});
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat opened {};
      if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return std::unexpected(Refusal{.error = std::make_error_code(std::errc::invalid_argument)});
      }
      if (!stillNamed(fd, file)) {
        close(fd);
        continue;
      }
      std::string pid = std::to_string(getpid()) + "\n";
      if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        error = lastError();
        close(fd);
        return std::unexpected(Refusal{.error = error});
      }
      return DaemonLock(fd, file);
    }
    if (errno != EWOULDBLOCK) {
      error = lastError();
      close(fd);
      return std::unexpected(Refusal{.error = error});
    }
    auto holder = pidIn(fd);
    close(fd);
    if ((holder && kill(*holder, 0) == 0) || attempt >= 20)
      return std::unexpected(Refusal{.holder = holder});
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

std::optional<pid_t> DaemonLock::running(const fs::path& folder) {
  int fd = open((folder / fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<pid_t> pid;
  // Only a lock file of this user's names a daemon: another user who can write in the folder
  // could name any pid in one of theirs.
  struct stat opened {};
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
      flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    pid = pidIn(fd);
  close(fd);
  return pid;
}

std::optional<pid_t> DaemonLock::runningDaemon(const fs::path& folder, const fs::path& program) {
  auto pid = running(folder);
  if (!pid || ProcessTree::ownerUID(*pid) != geteuid()) return std::nullopt;
  auto executable = ProcessTree::executablePath(*pid);
  if (!executable) {
    // The daemon keeps itself out of core dumps (it holds sign-in tokens), which also hides its
    // executable's link from the user's other processes unless they are root: its name in the
    // process table is what is left to tell it by.
    auto name = ProcessTree::commandName(*pid);
    if (name && *name == program.filename().string().substr(0, 15)) return pid;
    return std::nullopt;
  }
  std::error_code error;
  const fs::path expected = fs::weakly_canonical(program, error);
  if (error || fs::path(*executable) != expected) return std::nullopt;
  return pid;
}

DaemonLock::DaemonLock(DaemonLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(std::move(other.file_)) {}

DaemonLock::~DaemonLock() {
  if (fd_ < 0) return;
  // Removed before the lock is freed, so nobody takes a lock on a file about to disappear.
  unlink(file_.c_str());
  close(fd_);
}

}  // namespace tidemark
