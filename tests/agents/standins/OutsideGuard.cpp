#include "tests/agents/standins/OutsideGuard.hpp"

#include <poll.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string_view>

namespace tidemark::testing {

std::map<std::string, std::string> OutsideGuard::environment() const {
  std::string proxy = "http://127.0.0.1:" + std::to_string(listener_.port());
  std::string loopback = "127.0.0.1,localhost,::1";
  return {{"HTTP_PROXY", proxy},  {"HTTPS_PROXY", proxy}, {"ALL_PROXY", proxy},
          {"http_proxy", proxy},  {"https_proxy", proxy}, {"all_proxy", proxy},
          {"NO_PROXY", loopback}, {"no_proxy", loopback}};
}

std::vector<std::string> OutsideGuard::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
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
