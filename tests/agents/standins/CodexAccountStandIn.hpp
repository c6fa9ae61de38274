// A stand-in of the account host Codex asks for its usage, on 127.0.0.1: GET
// /backend-api/wham/usage is answered with the answer the test sets; every other request is
// recorded and refused (404), which Codex takes in its stride. Served on threads of its own;
// every member may be called from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/agents/standins/LoopbackListener.hpp"

namespace tidemark::testing {

class CodexAccountStandIn {
 public:
  CodexAccountStandIn() = default;
  CodexAccountStandIn(const CodexAccountStandIn&) = delete;
  CodexAccountStandIn& operator=(const CodexAccountStandIn&) = delete;

  // "http://127.0.0.1:PORT/backend-api/": Codex's chatgpt_base_url.
  std::string baseURL() const;
  // The JSON of every later usage answer.
  void setUsage(std::string json);
  // "METHOD PATH" of every request received, in order, without the query.
  std::vector<std::string> requests() const;

 private:
  void answer(int connection);

  mutable std::mutex mutex_;
  std::string usage_ = "{}";
  std::vector<std::string> requests_;
  // Last: it answers from the state above.
  LoopbackListener listener_{"the account stand-in", [this](int connection) { answer(connection); },
                             LoopbackListener::Connections::eachOnAThread};
};

}  // namespace tidemark::testing
