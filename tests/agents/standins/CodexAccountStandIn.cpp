#include "tests/agents/standins/CodexAccountStandIn.hpp"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

namespace tidemark::testing {

namespace {

// The request head, read for at most ten seconds; empty when it did not come whole. Codex's GETs
// carry no body.
std::string head(int connection) {
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (received.find("\r\n\r\n") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return {};
    pollfd wait = {connection, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char buffer[8192];
    ssize_t n = read(connection, buffer, sizeof buffer);
    if (n <= 0) return {};
    received.append(buffer, static_cast<size_t>(n));
  }
  return received;
}

void writeAll(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(connection, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string CodexAccountStandIn::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/backend-api/";
}

void CodexAccountStandIn::setUsage(std::string json) {
  std::lock_guard lock(mutex_);
  usage_ = std::move(json);
}

std::vector<std::string> CodexAccountStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void CodexAccountStandIn::answer(int connection) {
  std::string received = head(connection);
  if (!received.empty()) {
    std::string_view first(received);
    first = first.substr(0, first.find("\r\n"));
    size_t space = first.find(' ');
    std::string_view target = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
    std::string request =
        std::string(first.substr(0, space)) + " " + std::string(target.substr(0, target.find('?')));
    std::string status = "404 Not Found", body = R"({"detail":"not served"})";
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (request == "GET /backend-api/wham/usage") status = "200 OK", body = usage_;
    }
    writeAll(connection, "HTTP/1.1 " + status +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }
  close(connection);
}

}  // namespace tidemark::testing
