#include "kit/desktop/IpcSocket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/support/Descriptor.hpp"

namespace tidemark::IpcSocket {

namespace {

// A window tree of thousands of windows is a few MiB; more is no compositor's answer.
constexpr size_t longestReply = 64 * 1024 * 1024;

// Waits for `events` on `fd` until `end`; false on time-out or error.
bool ready(int fd, short events, std::chrono::steady_clock::time_point end) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace

std::optional<std::string> exchange(const std::filesystem::path& socket, std::string_view request,
                                    const Complete& complete, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.data(), path.size());

  Descriptor s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.get() < 0) return std::nullopt;
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      !(errno == EINPROGRESS && ready(s.get(), POLLOUT, end)))
    return std::nullopt;

  for (size_t sent = 0; sent < request.size();) {
    if (!ready(s.get(), POLLOUT, end)) return std::nullopt;
    ssize_t n = ::send(s.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return std::nullopt;
    if (n > 0) sent += static_cast<size_t>(n);
  }

  std::string reply;
  char buffer[65536];
  while (!complete(reply)) {
    if (!ready(s.get(), POLLIN, end)) return std::nullopt;
    ssize_t n = ::recv(s.get(), buffer, sizeof buffer, 0);
    if (n == 0) return reply;  // the peer ended its answer
    if (n < 0 && errno != EINTR && errno != EAGAIN) return std::nullopt;
    if (n > 0) reply.append(buffer, static_cast<size_t>(n));
    if (reply.size() > longestReply) return std::nullopt;
  }
  return reply;
}

}  // namespace tidemark::IpcSocket
