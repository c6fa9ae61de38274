// The wall between a real agent and the internet in a test: a proxy on loopback that every
// request of the agent to a host other than loopback goes to (through HTTP_PROXY, HTTPS_PROXY,
// ALL_PROXY and their lower-case forms, with loopback left out through NO_PROXY). It answers
// each with 403 and nothing else and records its first line ("CONNECT host:443 HTTP/1.1"), so a
// test fails when the agent tried to reach anything but its stand-ins. Served on a thread of its
// own; the recorded lines may be read from any thread.
//
// A host an agent cannot be pointed away from by any setting of its own (Gemini CLI checks its
// token at Google's fixed address) can be answered by a stand-in on loopback instead: the
// guard then tunnels that host's CONNECT to the stand-in, which speaks TLS for it with a
// certificate the agent is made to trust, and the request is no outside request.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/agents/standins/LoopbackListener.hpp"

namespace tidemark::testing {

class OutsideGuard {
 public:
  OutsideGuard() = default;
  ~OutsideGuard();
  OutsideGuard(const OutsideGuard&) = delete;
  OutsideGuard& operator=(const OutsideGuard&) = delete;

  // The variables that send an agent's outside requests here.
  std::map<std::string, std::string> environment() const;
  // Tunnels CONNECT requests for `host` (port 443) to 127.0.0.1:`port` from now on.
  void answerAt(const std::string& host, int port);
  // The first line of every request that reached the guard, in order.
  std::vector<std::string> requests() const;

 private:
  void refuse(int connection);
  // Copies bytes both ways between the agent and the stand-in until either side closes.
  void tunnel(int connection, int port);

  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::map<std::string, int> answered_;  // "host:443" → the stand-in's port
  std::atomic<bool> stopping_ = false;
  // Last: it records into the state above. A tunnel lasts as long as the agent keeps it.
  LoopbackListener listener_{"the outside guard", [this](int connection) { refuse(connection); },
                             LoopbackListener::Connections::eachOnAThread};
};

}  // namespace tidemark::testing
