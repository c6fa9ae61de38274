// A stand-in of the model service Claude Code talks to (ANTHROPIC_BASE_URL), on 127.0.0.1: plain
// HTTP/1.1, one request per connection. POST /v1/messages answers with the server-sent events of
// a streamed message (message_start with the usage, one text block or one Bash tool call,
// message_delta, message_stop), or with the whole message when the request asks for no stream;
// POST /v1/messages/count_tokens with a count; anything else with 404. Every answer to a message
// carries the unified rate-limit headers Claude Code reads
// ("anthropic-ratelimit-unified-5h-utilization": a fraction, "-5h-reset": seconds since 1970, the
// same for "7d", "-status", "-representative-claim"). Every request is recorded.
//
// Served on a thread of its own; the setters and requests() may be called from any thread.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/agents/standins/LoopbackListener.hpp"

namespace tidemark::testing {

class ClaudeMessagesStandIn {
 public:
  // The tokens every streamed answer reports, as the service counts them.
  struct Usage {
    int64_t inputTokens = 30000;
    int64_t cacheCreationInputTokens = 2000;
    int64_t cacheReadInputTokens = 1200;
    int64_t outputTokens = 12;
  };

  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(const std::string& name) const;  // case ignored
  };

  // Windows used 23 % (5h, resetting in an hour) and 41 % (7d, in three days).
  ClaudeMessagesStandIn() = default;
  ClaudeMessagesStandIn(const ClaudeMessagesStandIn&) = delete;
  ClaudeMessagesStandIn& operator=(const ClaudeMessagesStandIn&) = delete;

  // "http://127.0.0.1:PORT".
  std::string baseUrl() const;

  // The windows the rate-limit headers give: percent used and reset (seconds since 1970).
  void setWindows(double fiveHourPercent, int64_t fiveHourReset, double sevenDayPercent,
                  int64_t sevenDayReset);
  void setUsage(const Usage& usage);
  // When the newest user message holds `trigger` and no tool result yet, the answer is a call of
  // the Bash tool with `command` (which Claude Code asks the user to allow).
  void askToRun(std::string trigger, std::string command);

  std::vector<Request> requests() const;

 private:
  void answer(int connection);
  std::string messageAnswer(const Request& request) const;

  mutable std::mutex mutex_;
  double fiveHourPercent_ = 23, sevenDayPercent_ = 41;
  int64_t fiveHourReset_ = std::time(nullptr) + 3600;
  int64_t sevenDayReset_ = std::time(nullptr) + 3 * 86400;
  Usage usage_;
  std::string trigger_, command_;
  std::vector<Request> requests_;
  // Last: it answers from the state above.
  LoopbackListener listener_{"the messages stand-in", [this](int connection) {
                               answer(connection);
                               close(connection);
                             }};
};

}  // namespace tidemark::testing
