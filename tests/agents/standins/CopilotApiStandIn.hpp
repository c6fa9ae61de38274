// A stand-in of the GitHub services Copilot CLI talks to, on 127.0.0.1: plain HTTP/1.1, one
// request per connection, connections served at once. It is both Copilot CLI's GitHub API
// (COPILOT_DEBUG_GITHUB_API_URL) and its Copilot API (COPILOT_API_URL, and the "endpoints" of the
// user answer):
//   - GET /copilot_internal/user: the Copilot user answer (plan "individual_pro", the premium
//     requests' snapshot: 300 a month, `percentRemaining` left, resetting on the first of next
//     month), which Copilot CLI keeps in its cache file;
//   - GET /models: one chat model, "gpt-5-mini", with a prompt limit of 128000 tokens;
//   - POST /chat/completions: a streamed answer (server-sent events, OpenAI's chunk shape) whose
//     last chunk carries the usage; a request for a session's title is answered with `title`;
//     when the newest message is the user's and holds the trigger of askToRun, the answer is a
//     call of the bash tool (which Copilot CLI asks the user to allow);
//   - anything else: 404 with "{}" (Copilot CLI goes on without it).
// Every request is recorded.
//
// Served on a thread of its own; the setters and requests() may be called from any thread.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/agents/standins/LoopbackListener.hpp"

namespace tidemark::testing {

class CopilotApiStandIn {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::string body;
  };

  CopilotApiStandIn() = default;
  CopilotApiStandIn(const CopilotApiStandIn&) = delete;
  CopilotApiStandIn& operator=(const CopilotApiStandIn&) = delete;

  // "http://127.0.0.1:PORT".
  std::string baseUrl() const;

  // The user answer as the stand-in gives it, for a stand-in of the same service elsewhere.
  std::string userAnswer() const;
  // The premium requests left, in percent (62.5 unless set).
  void setPercentRemaining(double percent);
  void askToRun(std::string trigger, std::string command);

  std::vector<Request> requests() const;

  // What each answer says.
  static constexpr std::string_view reply = "Done, from the stand-in.";
  static constexpr std::string_view title = "Tide greeting";
  static constexpr int64_t promptTokens = 12800, cachedTokens = 3000, completionTokens = 20;

 private:
  void answer(int connection);
  std::string respond(const Request& request) const;

  mutable std::mutex mutex_;
  double percentRemaining_ = 62.5;
  std::string trigger_, command_;
  std::vector<Request> requests_;
  // Last: it answers from the state above.
  // Copilot CLI asks several things at once: each connection is served on a thread of its own.
  LoopbackListener listener_{"the Copilot API stand-in",
                             [this](int connection) {
                               answer(connection);
                               close(connection);
                             },
                             LoopbackListener::Connections::eachOnAThread};
};

}  // namespace tidemark::testing
