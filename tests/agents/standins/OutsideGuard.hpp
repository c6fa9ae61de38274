// The wall between a real agent and the internet in a test: a proxy on loopback that every
// request of the agent to a host other than loopback goes to (through HTTP_PROXY, HTTPS_PROXY,
// ALL_PROXY and their lower-case forms, with loopback left out through NO_PROXY). It answers
// each with 403 and nothing else and records its first line ("CONNECT host:443 HTTP/1.1"), so a
// test fails when the agent tried to reach anything but its stand-ins. Served on a thread of its
// own; the recorded lines may be read from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/agents/standins/LoopbackListener.hpp"

namespace tidemark::testing {

class OutsideGuard {
 public:
  OutsideGuard() = default;
  OutsideGuard(const OutsideGuard&) = delete;
  OutsideGuard& operator=(const OutsideGuard&) = delete;

  // The variables that send an agent's outside requests here.
  std::map<std::string, std::string> environment() const;
  // The first line of every request that reached the guard, in order.
  std::vector<std::string> requests() const;

 private:
  void refuse(int connection);

  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  // Last: it records into the state above.
  LoopbackListener listener_{"the outside guard", [this](int connection) { refuse(connection); }};
};

}  // namespace tidemark::testing
