#include "tests/agents/standins/ClaudeMessagesStandIn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string_view>

#include "kit/support/Text.hpp"

namespace tidemark::testing {

namespace {

constexpr std::string_view toolUseId = "toolu_standin_1";

// Reads one request: the head, then as many body bytes as Content-Length says; at most 10 s.
std::optional<ClaudeMessagesStandIn::Request> readRequest(int connection) {
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t headEnd = std::string::npos;
  size_t bodyLength = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (headEnd != std::string::npos && received.size() >= headEnd + 4 + bodyLength) break;
    pollfd wait = {connection, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char buffer[16384];
    ssize_t n = read(connection, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    received.append(buffer, static_cast<size_t>(n));
    if (headEnd == std::string::npos &&
        (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
      ClaudeMessagesStandIn::Request head;
      for (std::string_view line :
           Text::nonEmptyParts(std::string_view(received).substr(0, headEnd), '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (Text::lowerCased(line.substr(0, colon)) == "content-length")
          bodyLength = std::stoul(std::string(line.substr(colon + 1)));
      }
    }
  }
  if (headEnd == std::string::npos) return std::nullopt;
  ClaudeMessagesStandIn::Request request;
  std::string_view head = std::string_view(received).substr(0, headEnd);
  bool first = true;
  for (std::string_view line : Text::nonEmptyParts(head, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      first = false;
      size_t space = line.find(' ');
      request.method = line.substr(0, space);
      request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  request.body = received.substr(headEnd + 4, bodyLength);
  return request;
}

std::string jsonText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The model the request names, given back as the service does.
std::string modelOf(const std::string& body) {
  constexpr std::string_view key = "\"model\":\"";
  size_t at = body.find(key);
  if (at == std::string::npos) return "claude-opus-5-6";
  at += key.size();
  return body.substr(at, body.find('"', at) - at);
}

std::string event(std::string_view name, const std::string& data) {
  return "event: " + std::string(name) + "\ndata: " + data + "\n\n";
}

std::string respond(int status, std::string_view reason, const std::string& type,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  out += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  return out + "\r\n" + body;
}

}  // namespace

std::optional<std::string> ClaudeMessagesStandIn::Request::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (Text::lowerCased(key) == Text::lowerCased(name)) return value;
  return std::nullopt;
}

std::string ClaudeMessagesStandIn::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(listener_.port());
}

void ClaudeMessagesStandIn::setWindows(double fiveHourPercent, int64_t fiveHourReset,
                                       double sevenDayPercent, int64_t sevenDayReset) {
  std::lock_guard lock(mutex_);
  fiveHourPercent_ = fiveHourPercent;
  fiveHourReset_ = fiveHourReset;
  sevenDayPercent_ = sevenDayPercent;
  sevenDayReset_ = sevenDayReset;
}

void ClaudeMessagesStandIn::setUsage(const Usage& usage) {
  std::lock_guard lock(mutex_);
  usage_ = usage;
}

void ClaudeMessagesStandIn::askToRun(std::string trigger, std::string command) {
  std::lock_guard lock(mutex_);
  trigger_ = std::move(trigger);
  command_ = std::move(command);
}

std::vector<ClaudeMessagesStandIn::Request> ClaudeMessagesStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ClaudeMessagesStandIn::answer(int connection) {
  std::optional<Request> request = readRequest(connection);
  if (!request) return;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
  }
  std::string out;
  std::string path = request->target.substr(0, request->target.find('?'));
  if (request->method == "POST" && path == "/v1/messages/count_tokens")
    out = respond(200, "OK", "application/json", {}, R"({"input_tokens":1000})");
  else if (request->method == "POST" && path == "/v1/messages")
    out = messageAnswer(*request);
  else
    out = respond(404, "Not Found", "application/json", {},
                  R"({"type":"error","error":{"type":"not_found_error","message":"no"}})");
  for (size_t sent = 0; sent < out.size();) {
    ssize_t n = write(connection, out.data() + sent, out.size() - sent);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string ClaudeMessagesStandIn::messageAnswer(const Request& request) const {
  std::lock_guard lock(mutex_);
  auto fraction = [](double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", percent / 100);
    return std::string(text);
  };
  std::vector<std::pair<std::string, std::string>> headers = {
      {"anthropic-ratelimit-unified-status", "allowed"},
      {"anthropic-ratelimit-unified-5h-status", "allowed"},
      {"anthropic-ratelimit-unified-5h-utilization", fraction(fiveHourPercent_)},
      {"anthropic-ratelimit-unified-5h-reset", std::to_string(fiveHourReset_)},
      {"anthropic-ratelimit-unified-7d-status", "allowed"},
      {"anthropic-ratelimit-unified-7d-utilization", fraction(sevenDayPercent_)},
      {"anthropic-ratelimit-unified-7d-reset", std::to_string(sevenDayReset_)},
      {"anthropic-ratelimit-unified-representative-claim", "five_hour"},
      {"anthropic-ratelimit-unified-reset", std::to_string(fiveHourReset_)},
      {"request-id", "req_standin"}};
  const std::string model = modelOf(request.body);
  // The newest user message is the last "role":"user" of the body.
  size_t lastUser = request.body.rfind(R"("role":"user")");
  std::string_view newest = lastUser == std::string::npos
                                ? std::string_view()
                                : std::string_view(request.body).substr(lastUser);
  bool callTool = !trigger_.empty() && newest.find(trigger_) != std::string_view::npos &&
                  newest.find(toolUseId) == std::string_view::npos;
  const std::string usage = R"({"input_tokens":)" + std::to_string(usage_.inputTokens) +
                            R"(,"cache_creation_input_tokens":)" +
                            std::to_string(usage_.cacheCreationInputTokens) +
                            R"(,"cache_read_input_tokens":)" +
                            std::to_string(usage_.cacheReadInputTokens) + R"(,"output_tokens":1})";
  const std::string text = "Done, from the stand-in.";

  if (request.body.find(R"("stream":true)") == std::string::npos) {
    std::string message =
        R"({"id":"msg_standin","type":"message","role":"assistant","model":)" + jsonText(model) +
        R"(,"content":[{"type":"text","text":)" + jsonText(text) +
        R"(}],"stop_reason":"end_turn","stop_sequence":null,"usage":)" + usage + "}";
    return respond(200, "OK", "application/json", headers, message);
  }
  std::string start = R"({"type":"message_start","message":{"id":"msg_standin","type":"message",)"
                      R"("role":"assistant","model":)" +
                      jsonText(model) +
                      R"(,"content":[],"stop_reason":null,"stop_sequence":null,"usage":)" + usage +
                      "}}";
  std::string body = event("message_start", start);
  if (callTool) {
    std::string input =
        R"({"command":)" + jsonText(command_) + R"(,"description":"Run the stand-in's command"})";
    body += event("content_block_start",
                  R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use",)"
                  R"("id":")" +
                      std::string(toolUseId) + R"(","name":"Bash","input":{}}})");
    body += event("content_block_delta",
                  R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta",)"
                  R"("partial_json":)" +
                      jsonText(input) + "}}");
  } else {
    body += event(
        "content_block_start",
        R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
    body +=
        event("content_block_delta",
              R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" +
                  jsonText(text) + "}}");
  }
  body += event("content_block_stop", R"({"type":"content_block_stop","index":0})");
  body +=
      event("message_delta", std::string(R"({"type":"message_delta","delta":{"stop_reason":")") +
                                 (callTool ? "tool_use" : "end_turn") +
                                 R"(","stop_sequence":null},"usage":{"output_tokens":)" +
                                 std::to_string(usage_.outputTokens) + "}}");
  body += event("message_stop", R"({"type":"message_stop"})");
  return respond(200, "OK", "text/event-stream", headers, body);
}

}  // namespace tidemark::testing
