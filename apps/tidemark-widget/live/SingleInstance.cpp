#include "apps/tidemark-widget/live/SingleInstance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/stat.h>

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

// Everything until the peer shuts its side, at most `limit` bytes.
std::optional<std::string> readAll(int fd, size_t limit) {
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    data.append(buffer, size_t(n));
    if (data.size() > limit) return std::nullopt;
  }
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
  const int lock = ::open(lockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    problem = "cannot open " + lockPath(folder).string() + ": " + std::strerror(errno);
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
  if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&*address),
                           sizeof *address) != 0 ||
      listen(listener, 4) != 0) {
    problem = "cannot listen on " + path.string() + ": " + std::strerror(errno);
    if (listener >= 0) ::close(listener);
    return SingleInstance(lock, -1, {});
  }
  chmod(path.c_str(), 0600);
  return SingleInstance(lock, listener, path);
}

bool SingleInstance::running(const std::filesystem::path& folder) {
  const int lock = ::open(lockPath(folder).c_str(), O_RDONLY | O_CLOEXEC);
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
        answer = readAll(fd, 65536);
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
  setTimeout(connection, 2);
  const auto data = readAll(connection, 65536);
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
