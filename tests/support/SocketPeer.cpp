#include "tests/support/SocketPeer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace tidemark::testing {

SocketPeer::SocketPeer(std::filesystem::path path, Whole whole, Answer answer)
    : path_(std::move(path)), whole_(std::move(whole)), answer_(std::move(answer)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.string().size() >= sizeof address.sun_path) throw std::runtime_error("path too long");
  std::strcpy(address.sun_path, path_.c_str());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener_, 8) || ::pipe2(wake_, O_CLOEXEC))
    throw std::runtime_error("cannot listen at " + path_.string());
  thread_ = std::thread([this] { serve(); });
}

SocketPeer::~SocketPeer() {
  char stop = 0;
  (void)::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  std::filesystem::remove(path_);
}

std::vector<std::string> SocketPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void SocketPeer::serve() {
  for (;;) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents) return;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string request;
    char buffer[4096];
    while (!whole_(request)) {
      pollfd in{connection, POLLIN, 0};
      if (::poll(&in, 1, 2000) != 1) break;
      ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    std::string reply = answer_(request);
    for (size_t sent = 0; sent < reply.size();) {
      ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(connection);
  }
}

}  // namespace tidemark::testing
