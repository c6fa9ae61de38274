// A stand-in of the Responses API that Codex's model provider talks to, on 127.0.0.1: every
// POST to /v1/responses is answered with one short turn as server-sent events (the assistant's
// `reply` and a usage report) and the rate-limit headers the test sets, which Codex copies into
// its rollout's token_count lines. `reachLimit` answers as the service does once a limit is
// reached: 429 with a "usage_limit_reached" error. Served on threads of its own; every member
// may be called from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/agents/standins/LoopbackListener.hpp"

namespace tidemark::testing {

class CodexResponsesStandIn {
 public:
  CodexResponsesStandIn() = default;
  CodexResponsesStandIn(const CodexResponsesStandIn&) = delete;
  CodexResponsesStandIn& operator=(const CodexResponsesStandIn&) = delete;

  // "http://127.0.0.1:PORT/v1": the model provider's base_url.
  std::string baseURL() const;

  // The headers of every later answer ("x-codex-primary-used-percent" → "42", ...).
  void setHeaders(std::map<std::string, std::string> headers);
  // What the assistant says in every later turn.
  void setReply(std::string reply);
  // Whether later answers say the account's usage limit is reached, resetting at `resetsAt`
  // (seconds since 1970).
  void reachLimit(bool reached, long long resetsAt = 0);

  // "METHOD PATH" of every request received, in order.
  std::vector<std::string> requests() const;

 private:
  void answer(int connection);
  std::string answerTo(const std::string& method, const std::string& path);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> headers_;
  std::string reply_ = "Hello from the stand-in.";
  bool reached_ = false;
  long long resetsAt_ = 0;
  std::vector<std::string> requests_;
  // Last: it answers from the state above, a turn's requests at once.
  LoopbackListener listener_{"the Responses stand-in",
                             [this](int connection) { answer(connection); },
                             LoopbackListener::Connections::eachOnAThread};
};

}  // namespace tidemark::testing
