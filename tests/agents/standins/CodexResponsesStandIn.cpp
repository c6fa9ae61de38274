#include "tests/agents/standins/CodexResponsesStandIn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace tidemark::testing {

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string event(const std::string& type, const std::string& data) {
  return "event: " + type + "\ndata: " + data + "\n\n";
}

// One turn as the Responses API streams it: created, the assistant's message, completed with
// the token usage Codex turns into its context figures.
std::string turn(const std::string& reply) {
  std::string message = R"({"type":"message","role":"assistant","id":"msg_standin",)"
                        R"("content":[{"type":"output_text","text":)" +
                        quoted(reply) + "}]}";
  return event("response.created",
               R"({"type":"response.created","response":{"id":"resp_standin"}})") +
         event("response.output_item.done",
               R"({"type":"response.output_item.done","item":)" + message + "}") +
         event("response.completed",
               R"({"type":"response.completed","response":{"id":"resp_standin","usage":)"
               R"({"input_tokens":1200,"input_tokens_details":{"cached_tokens":0},)"
               R"("output_tokens":30,"output_tokens_details":{"reasoning_tokens":0},)"
               R"("total_tokens":1230}}})");
}

// The value of header `name` (lower case) in a request head, or "".
std::string header(std::string_view head, std::string_view name) {
  for (size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    size_t end = head.find("\r\n", at + 2);
    std::string_view line = head.substr(at + 2, end == std::string_view::npos ? end : end - at - 2);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon == name.size()) {
      bool same = true;
      for (size_t i = 0; i < colon; ++i)
        same = same && std::tolower(static_cast<unsigned char>(line[i])) == name[i];
      if (same) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
      }
    }
    at = end;
  }
  return {};
}

}  // namespace

std::string CodexResponsesStandIn::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/v1";
}

void CodexResponsesStandIn::setHeaders(std::map<std::string, std::string> headers) {
  std::lock_guard lock(mutex_);
  headers_ = std::move(headers);
}

void CodexResponsesStandIn::setReply(std::string reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

void CodexResponsesStandIn::reachLimit(bool reached, long long resetsAt) {
  std::lock_guard lock(mutex_);
  reached_ = reached;
  resetsAt_ = resetsAt;
}

std::vector<std::string> CodexResponsesStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// One request per connection: its head and body (by Content-Length) are read, the answer is
// written and the connection closed.
void CodexResponsesStandIn::answer(int connection) {
  std::string received;
  bool whole = readUntil(connection, received, [](const std::string& r) {
    size_t end = r.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string length = header(std::string_view(r).substr(0, end), "content-length");
    return r.size() >= end + 4 + (length.empty() ? 0 : std::stoul(length));
  });
  if (whole) {
    std::string_view first(received);
    first = first.substr(0, first.find("\r\n"));
    size_t space = first.find(' ');
    std::string method(first.substr(0, space));
    std::string path(first.substr(space + 1, first.find(' ', space + 1) - space - 1));
    writeAll(connection, answerTo(method, path.substr(0, path.find('?'))));
  }
  close(connection);
}

std::string CodexResponsesStandIn::answerTo(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  requests_.push_back(method + " " + path);
  std::string status = "200 OK", type = "text/event-stream", body;
  if (method != "POST" || path != "/v1/responses") {
    // Anything else Codex asks of its provider (a model list, say) is recorded and refused.
    status = "404 Not Found";
    type = "application/json";
    body = R"({"error":{"message":"not served"}})";
  } else if (reached_) {
    // As the service answers once the account's usage limit is reached.
    status = "429 Too Many Requests";
    type = "application/json";
    body = R"({"error":{"type":"usage_limit_reached","message":"The usage limit has been )"
           R"(reached","plan_type":"plus","resets_at":)" +
           std::to_string(resetsAt_) + "}}";
  } else {
    body = turn(reply_);
  }
  std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers_) head += name + ": " + value + "\r\n";
  return head + "\r\n" + body;
}

}  // namespace tidemark::testing
