#include "tests/agents/standins/CodexAccountStandIn.hpp"

#include <unistd.h>

#include <string_view>

namespace tidemark::testing {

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
  // Codex's GETs carry no body: the head is the whole request.
  std::string received;
  if (readUntil(connection, received,
                [](const std::string& r) { return r.find("\r\n\r\n") != std::string::npos; })) {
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
