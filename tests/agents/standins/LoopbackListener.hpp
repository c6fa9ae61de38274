// The listening half of the agents' stand-ins: a TCP socket on 127.0.0.1 at a port the kernel
// chose, whose connections are accepted on a thread of the listener's own and handed to
// `serve`, there or (for a stand-in that answers several requests at once) each on a thread of
// its own. `serve` owns the connection and closes it. The destructor stops accepting and waits
// for every connection's thread to end, so a stand-in declares its listener after the state its
// `serve` reads: members are destroyed in reverse order.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tidemark::testing {

class LoopbackListener {
 public:
  enum class Connections { oneAtATime, eachOnAThread };

  // Throws std::runtime_error naming `what` when no socket can listen on loopback.
  LoopbackListener(const std::string& what, std::function<void(int connection)> serve,
                   Connections connections = Connections::oneAtATime);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }

 private:
  void accept();

  std::function<void(int)> serve_;
  Connections connections_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::vector<std::thread> served_;
  std::thread thread_;
};

// Reads from `connection` into `received` until `done` says the bytes are whole, for at most ten
// seconds; whether they came whole.
bool readUntil(int connection, std::string& received,
               const std::function<bool(const std::string&)>& done);
// Writes all of `bytes` to `connection`, or as much as it takes.
void writeAll(int connection, std::string_view bytes);

}  // namespace tidemark::testing
