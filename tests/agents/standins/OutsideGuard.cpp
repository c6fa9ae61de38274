#include "tests/agents/standins/OutsideGuard.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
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

OutsideGuard::~OutsideGuard() {
  stopping_ = true;
}

void OutsideGuard::answerAt(const std::string& host, int port) {
  std::lock_guard lock(mutex_);
  answered_[host + ":443"] = port;
}

void OutsideGuard::tunnel(int connection, int port) {
  int standIn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (standIn < 0 || connect(standIn, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (standIn >= 0) close(standIn);
    close(connection);
    return;
  }
  constexpr std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
  (void)!write(connection, established.data(), established.size());
  pollfd ends[2] = {{connection, POLLIN, 0}, {standIn, POLLIN, 0}};
  while (!stopping_) {
    if (poll(ends, 2, 200) <= 0) continue;
    bool closed = false;
    for (int from = 0; from < 2; ++from) {
      if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[16384];
      ssize_t n = read(ends[from].fd, buffer, sizeof buffer);
      if (n <= 0 || write(ends[1 - from].fd, buffer, static_cast<size_t>(n)) != n) closed = true;
    }
    if (closed) break;
  }
  close(standIn);
  close(connection);
}

// Reads the request's first line (for at most a second: a client that sends nothing is still
// recorded) and answers 403; a CONNECT to an answered host is tunnelled to its stand-in instead.
void OutsideGuard::refuse(int connection) {
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // A CONNECT is read to the end of its headers: what follows them is the tunnel's.
  auto whole = [&] {
    if (received.find('\n') == std::string::npos) return false;
    return !received.starts_with("CONNECT ") || received.find("\r\n\r\n") != std::string::npos;
  };
  while (!whole() && received.size() < 4096 && std::chrono::steady_clock::now() < deadline) {
    pollfd wait = {connection, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char buffer[1024];
    ssize_t n = read(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  std::string_view line(received);
  line = line.substr(0, line.find_first_of("\r\n"));
  std::optional<int> answeredAt;
  if (line.starts_with("CONNECT ") && received.find("\r\n\r\n") != std::string::npos) {
    std::string_view target = line.substr(8, line.find(' ', 8) - 8);
    std::lock_guard lock(mutex_);
    if (auto found = answered_.find(std::string(target)); found != answered_.end())
      answeredAt = found->second;
  }
  if (answeredAt) return tunnel(connection, *answeredAt);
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
