#include "widget/CompanionProbe.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace tidemark::widget::CompanionProbe {

std::optional<pid_t> running(const std::filesystem::path& folder) {
  const int fd = open((folder / "daemon.lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // A shared lock is refused only while the daemon holds its exclusive one.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  char text[32] = {};
  const ssize_t n = held ? pread(fd, text, sizeof text - 1, 0) : 0;
  close(fd);
  if (!held || n <= 0) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text, text + n, pid);
  if (error != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace tidemark::widget::CompanionProbe
