// The one running daemon per state folder: it holds an exclusive lock (flock) on
// `<folder>/daemon.lock` for its whole life, and the file holds its pid. Others ask `running`
// to find it (to send it SIGUSR1, "refresh now", or to tell the user it runs).
//
// The lock goes with the process: a daemon that is killed frees it at once, and the file it
// leaves is taken over by the next one. A daemon that ends normally removes the file.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace tidemark {

class DaemonLock {
 public:
  static constexpr std::string_view fileName = "daemon.lock";

  // Why the lock was not taken: another daemon holds it (its pid when it wrote one), or the
  // file could not be made (error).
  struct Refusal {
    std::optional<pid_t> holder;
    std::error_code error;
  };

  // Takes the lock of `folder` (made when missing) for this process and writes its pid.
  static std::expected<DaemonLock, Refusal> acquire(const std::filesystem::path& folder);
  // The pid of the daemon that holds the lock of `folder`; absent when none does, or when the
  // lock file is not this user's regular file.
  static std::optional<pid_t> running(const std::filesystem::path& folder);
  // The same, only when that process is this user's and runs `program` (the daemon's program
  // of this installation; one replaced by an upgrade since it started still counts; where its
  // executable cannot be looked at, as only root looks at a daemon that keeps itself out of core
  // dumps, its command name must be the program's): the pid that may be signalled or called the
  // daemon.
  static std::optional<pid_t> runningDaemon(const std::filesystem::path& folder,
                                            const std::filesystem::path& program);

  DaemonLock(DaemonLock&& other) noexcept;
  DaemonLock& operator=(DaemonLock&&) = delete;
  DaemonLock(const DaemonLock&) = delete;
  // Removes the file and frees the lock.
  ~DaemonLock();

 private:
  DaemonLock(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}
  int fd_ = -1;
  std::filesystem::path file_;
};

}  // namespace tidemark
