#include "tests/agents/standins/LoopbackListener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tidemark::testing {

LoopbackListener::LoopbackListener(const std::string& what, std::function<void(int)> serve,
                                   Connections connections)
    : serve_(std::move(serve)), connections_(connections) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error(what + " cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { accept(); });
}

LoopbackListener::~LoopbackListener() {
  (void)!write(wake_[1], "x", 1);
  thread_.join();
  for (std::thread& connection : served_) connection.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void LoopbackListener::accept() {
  for (;;) {
    pollfd waits[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents != 0) return;
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (connections_ == Connections::eachOnAThread)
      served_.emplace_back([this, connection] { serve_(connection); });
    else
      serve_(connection);
  }
}

bool readUntil(int connection, std::string& received,
               const std::function<bool(const std::string&)>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done(received)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd wait = {connection, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char buffer[65536];
    ssize_t n = read(connection, buffer, sizeof buffer);
    if (n <= 0) return false;
    received.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void writeAll(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(connection, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace tidemark::testing
