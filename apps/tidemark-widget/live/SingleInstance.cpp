#include "apps/tidemark-widget/live/SingleInstance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace tidemark::cli {

namespace {

std::filesystem::path lockPath(const std::filesystem::path& folder) {
  return folder / "widget.lock";
}
std::filesystem::path socketPath(const std::filesystem::path& folder) {
  return folder / "widget.socket";
}

std::optional<sockaddr_un> addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

void setTimeout(int fd, int seconds) {
  timeval t{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Everything until the peer shuts its side, at most `limit` bytes, all of it within `within`:
// a peer that trickles its bytes gets no longer than one that sends them at once.
std::optional<std::string> readAll(int fd, size_t limit, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::string data;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0) return std::nullopt;
    const int polled = poll(&ready, 1, int(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    data.append(buffer, size_t(n));
    if (data.size() > limit) return std::nullopt;
  }
}

// The lock file, opened as every file of the state folder is: never through a link (another
// user who can write in the folder could point it at any file of ours, which would be
// truncated), and only a regular file. -1 with errno set otherwise.
int openLock(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat opened {};
  if (fd >= 0 && (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

std::string SingleInstance::encodeWords(const std::vector<std::string>& words) {
  std::string data;
  for (const auto& w : words) data.append(w).push_back('\0');
  return data;
}

std::vector<std::string> SingleInstance::decodeWords(std::string_view data) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] == '\0') {
      words.emplace_back(data.substr(start, i - start));
      start = i + 1;
    }
  return words;
}

std::string SingleInstance::encodeAnswer(const Answer& answer) {
  return char('0' + std::clamp(answer.status, 0, 9)) + answer.message;
}

std::optional<SingleInstance::Answer> SingleInstance::decodeAnswer(std::string_view data) {
  if (data.empty() || data[0] < '0' || data[0] > '9') return std::nullopt;
  return Answer{data[0] - '0', std::string(data.substr(1))};
}

std::optional<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder,
                                                    std::string& problem) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const int lock = openLock(lockPath(folder), O_RDWR | O_CREAT);
  if (lock < 0) {
    problem = "cannot open " + lockPath(folder).string() + ": " +
              (errno == ELOOP || errno == EINVAL ? "not a regular file" : std::strerror(errno));
    return SingleInstance(-1, -1, {});
  }
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock);
    return std::nullopt;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(lock, 0) == 0) (void)!pwrite(lock, pid.data(), pid.size(), 0);
  // A socket left by an instance that ended without removing it is stale: the lock was free.
  const auto path = socketPath(folder);
  const auto address = addressOf(path);
  if (!address) {
    problem = "the path " + path.string() + " is too long for a socket";
    return SingleInstance(lock, -1, {});
  }
  unlink(path.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0 ||
      bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      listen(listener, 4) != 0) {
    problem = "cannot listen on " + path.string() + ": " + std::strerror(errno);
    if (listener >= 0) ::close(listener);
    return SingleInstance(lock, -1, {});
  }
  fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
  return SingleInstance(lock, listener, path);
}

bool SingleInstance::running(const std::filesystem::path& folder) {
  const int lock = openLock(lockPath(folder), O_RDONLY);
  if (lock < 0) return false;
  const bool held = flock(lock, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(lock);
  return held;
}

std::optional<SingleInstance::Answer> SingleInstance::send(const std::filesystem::path& folder,
                                                           const std::vector<std::string>& words) {
  const auto address = addressOf(socketPath(folder));
  if (!address) return std::nullopt;
  // The running instance may be starting: its lock is held before its socket listens.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      setTimeout(fd, 10);
      std::optional<std::string> answer;
      if (writeAll(fd, encodeWords(words)) && shutdown(fd, SHUT_WR) == 0)
        answer = readAll(fd, 65536, std::chrono::seconds(10));
      ::close(fd);
      return answer ? decodeAnswer(*answer) : std::nullopt;
    }
    ::close(fd);
    if (!running(folder)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : lock_(other.lock_), listener_(other.listener_), socket_(std::move(other.socket_)) {
  other.lock_ = other.listener_ = -1;
  other.socket_.clear();
}

SingleInstance::~SingleInstance() {
  if (listener_ >= 0) {
    ::close(listener_);
    unlink(socket_.c_str());
  }
  if (lock_ >= 0) ::close(lock_);
}

std::optional<std::vector<std::string>> SingleInstance::receive(int& connection) {
  connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return std::nullopt;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      peer.uid != getuid()) {
    ::close(connection);
    connection = -1;
    return std::nullopt;
  }
  // The main loop waits for this: a whole request within 2 seconds, however it arrives.
  setTimeout(connection, 2);
  const auto data = readAll(connection, 65536, std::chrono::seconds(2));
  if (!data) {
    ::close(connection);
    connection = -1;
    return std::nullopt;
  }
  return decodeWords(*data);
}

void SingleInstance::reply(int connection, const Answer& answer) {
  writeAll(connection, encodeAnswer(answer));
  ::close(connection);
}

}  // namespace tidemark::cli
