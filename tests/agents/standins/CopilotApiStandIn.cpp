#include "tests/agents/standins/CopilotApiStandIn.hpp"

#include <poll.h>

#include <chrono>
#include <cstdio>

#include "kit/support/Text.hpp"

namespace tidemark::testing {

namespace {

// Reads one request: the head, then as many body bytes as Content-Length says; at most 10 s.
std::optional<CopilotApiStandIn::Request> readRequest(int connection) {
  std::string received;
  size_t headEnd = std::string::npos, bodyLength = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (headEnd == std::string::npos || received.size() < headEnd + 4 + bodyLength) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    pollfd wait = {connection, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char buffer[65536];
    ssize_t n = read(connection, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    received.append(buffer, static_cast<size_t>(n));
    if (headEnd != std::string::npos || (headEnd = received.find("\r\n\r\n")) == std::string::npos)
      continue;
    for (std::string_view line :
         Text::nonEmptyParts(std::string_view(received).substr(0, headEnd), '\n'))
      if (Text::lowerCased(line).starts_with("content-length:"))
        bodyLength = std::stoul(std::string(line.substr(line.find(':') + 1)));
  }
  std::string_view first = std::string_view(received).substr(0, received.find("\r\n"));
  size_t space = first.find(' '), last = first.rfind(' ');
  return CopilotApiStandIn::Request{
      .method = std::string(first.substr(0, space)),
      .target = std::string(first.substr(space + 1, last - space - 1)),
      .body = received.substr(headEnd + 4, bodyLength)};
}

std::string http(int status, const std::string& type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
         "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The first of next month, UTC, as GitHub writes its reset: "2027-02-01T00:00:00.000Z".
std::string nextMonth() {
  using namespace std::chrono;
  year_month_day today{floor<days>(system_clock::now())};
  year_month_day first = year_month_day{today.year(), today.month(), day{1}} + months{1};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-01T00:00:00.000Z", static_cast<int>(first.year()),
                static_cast<unsigned>(first.month()));
  return text;
}

std::string chunk(const std::string& delta, const std::string& rest) {
  return R"(data: {"id":"chatcmpl-standin","object":"chat.completion.chunk","created":1798859000,)"
         R"("model":"gpt-5-mini","choices":[{"index":0,"delta":)" +
         delta + rest + "\n\n";
}

// The role of the newest message of a chat request ("user", "assistant", "tool"), or "".
std::string newestRole(std::string_view body) {
  size_t at = body.rfind("\"role\"");
  if (at == std::string_view::npos) return "";
  size_t start = body.find('"', body.find(':', at) + 1);
  size_t end = start == std::string_view::npos ? start : body.find('"', start + 1);
  if (end == std::string_view::npos) return "";
  return std::string(body.substr(start + 1, end - start - 1));
}

std::string usageOfEveryAnswer() {
  return R"(,"usage":{"prompt_tokens":)" + std::to_string(CopilotApiStandIn::promptTokens) +
         R"(,"completion_tokens":)" + std::to_string(CopilotApiStandIn::completionTokens) +
         R"(,"total_tokens":)" +
         std::to_string(CopilotApiStandIn::promptTokens + CopilotApiStandIn::completionTokens) +
         R"(,"prompt_tokens_details":{"cached_tokens":)" +
         std::to_string(CopilotApiStandIn::cachedTokens) + "}}}";
}

std::string streamedAnswer(std::string_view content) {
  return chunk(R"({"role":"assistant","content":")" + std::string(content) + "\"}",
               R"(,"finish_reason":null}]})") +
         chunk("{}", R"(,"finish_reason":"stop"}])" + usageOfEveryAnswer()) + "data: [DONE]\n\n";
}

// A call of the bash tool that runs `command`.
std::string streamedToolCall(const std::string& command) {
  std::string arguments = R"({\"command\":\")" + command +
                          R"(\",\"description\":\"Run the stand-in's command\",\"mode\":\"sync\"})";
  return chunk(R"({"role":"assistant","content":null,"tool_calls":[{"index":0,"id":"call_standin",)"
               R"("type":"function","function":{"name":"bash","arguments":")" +
                   arguments + R"("}}]})",
               R"(,"finish_reason":null}]})") +
         chunk("{}", R"(,"finish_reason":"tool_calls"}])" + usageOfEveryAnswer()) +
         "data: [DONE]\n\n";
}

constexpr std::string_view models =
    R"({"object":"list","data":[{"id":"gpt-5-mini","name":"GPT-5 mini","object":"model",)"
    R"("vendor":"OpenAI","version":"gpt-5-mini","preview":false,"model_picker_enabled":true,)"
    R"("model_picker_category":"lightweight","is_chat_default":true,"is_chat_fallback":true,)"
    R"("billing":{"is_premium":false,"multiplier":0},"policy":{"state":"enabled","terms":""},)"
    R"("supported_endpoints":["/chat/completions"],"capabilities":{"family":"gpt-5-mini",)"
    R"("type":"chat","object":"model_capabilities","tokenizer":"o200k_base","limits":)"
    R"({"max_context_window_tokens":264000,"max_output_tokens":64000,"max_prompt_tokens":128000},)"
    R"("supports":{"streaming":true,"tool_calls":true,"parallel_tool_calls":true}}}]})";

}  // namespace

std::string CopilotApiStandIn::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(listener_.port());
}

void CopilotApiStandIn::askToRun(std::string trigger, std::string command) {
  std::lock_guard lock(mutex_);
  trigger_ = std::move(trigger);
  command_ = std::move(command);
}

void CopilotApiStandIn::setPercentRemaining(double percent) {
  std::lock_guard lock(mutex_);
  percentRemaining_ = percent;
}

std::vector<CopilotApiStandIn::Request> CopilotApiStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string CopilotApiStandIn::userAnswer() const {
  double percent;
  {
    std::lock_guard lock(mutex_);
    percent = percentRemaining_;
  }
  char remaining[32];
  std::snprintf(remaining, sizeof remaining, "%g", percent);
  const std::string base = baseUrl();
  return R"({"login":"tide-dev","access_type_sku":"plus_monthly_subscriber_quota",)"
         R"("chat_enabled":true,"copilot_plan":"individual_pro","endpoints":{"api":")" +
         base + R"(","origin-tracker":")" + base + R"(","proxy":")" + base + R"(","telemetry":")" +
         base + R"("},"organization_login_list":[],"quota_reset_date_utc":")" + nextMonth() +
         R"(","quota_snapshots":{"chat":{"entitlement":0,"percent_remaining":100,)"
         R"("quota_id":"chat","remaining":0,"unlimited":true},"premium_interactions":)"
         R"({"entitlement":300,"overage_count":0,"overage_permitted":false,"percent_remaining":)" +
         remaining + R"(,"quota_id":"premium_interactions","remaining":)" +
         std::to_string(static_cast<int>(300 * percent / 100)) + R"(,"unlimited":false}}})";
}

void CopilotApiStandIn::answer(int connection) {
  std::optional<Request> request = readRequest(connection);
  if (!request) return;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
  }
  std::string out = respond(*request);
  for (size_t sent = 0; sent < out.size();) {
    ssize_t n = write(connection, out.data() + sent, out.size() - sent);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string CopilotApiStandIn::respond(const Request& request) const {
  const std::string path = request.target.substr(0, request.target.find('?'));
  if (request.method == "GET" && path == "/copilot_internal/user")
    return http(200, "application/json", userAnswer());
  if (request.method == "GET" && path == "/models")
    return http(200, "application/json", std::string(models));
  if (request.method == "POST" && path == "/chat/completions") {
    bool titling = request.body.find("Generate a short title") != std::string::npos;
    std::lock_guard lock(mutex_);
    if (!titling && !trigger_.empty() && newestRole(request.body) == "user" &&
        request.body.find(trigger_, request.body.rfind("\"role\"")) != std::string::npos)
      return http(200, "text/event-stream", streamedToolCall(command_));
    return http(200, "text/event-stream", streamedAnswer(titling ? title : reply));
  }
  return http(404, "application/json", "{}");
}

}  // namespace tidemark::testing
