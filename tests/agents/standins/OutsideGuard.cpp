#include "tests/agents/standins/OutsideGuard.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string_view>

namespace tidemark::testing {

OutsideGuard::OutsideGuard() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("the outside guard cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

OutsideGuard::~OutsideGuard() {
  (void)!write(wake_[1], "x", 1);
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::map<std::string, std::string> OutsideGuard::environment() const {
  std::string proxy = "http://127.0.0.1:" + std::to_string(port_);
  std::string loopback = "127.0.0.1,localhost,::1";
  return {{"HTTP_PROXY", proxy},  {"HTTPS_PROXY", proxy}, {"ALL_PROXY", proxy},
          {"http_proxy", proxy},  {"https_proxy", proxy}, {"all_proxy", proxy},
          {"NO_PROXY", loopback}, {"no_proxy", loopback}};
}

std::vector<std::string> OutsideGuard::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void OutsideGuard::serve() {
  for (;;) {
    pollfd waits[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents != 0) return;
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) refuse(connection);
  }
}

// Reads the request's first line (for at most a second: a client that sends nothing is still
// recorded) and answers 403.
void OutsideGuard::refuse(int connection) {
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (received.find('\n') == std::string::npos && received.size() < 4096 &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd wait = {connection, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char buffer[1024];
    ssize_t n = read(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  std::string_view line(received);
  line = line.substr(0, line.find_first_of("\r\n"));
  {
    std::lock_guard lock(mutex_);
    requests_.emplace_back(line.empty() ? "(a connection that sent nothing)" : line);
  }
  constexpr std::string_view refusal =
      "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)!write(connection, refusal.data(), refusal.size());
  close(connection);
}

}  // namespace tidemark::testing
