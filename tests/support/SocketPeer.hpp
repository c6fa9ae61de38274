// A stand-in for a compositor's IPC socket: a Unix stream socket served on a thread of its own,
// which records every request and answers each with what the test says.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tidemark::testing {

class SocketPeer {
 public:
  // Whether the bytes received so far are a whole request.
  using Whole = std::function<bool(std::string_view request)>;
  // The answer to one whole request.
  using Answer = std::function<std::string(const std::string& request)>;

  // Listens at `path`. Each connection gets one answer, after which the peer closes it.
  SocketPeer(std::filesystem::path path, Whole whole, Answer answer);
  ~SocketPeer();
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  // Every request so far, in order.
  std::vector<std::string> requests() const;

 private:
  void serve();

  std::filesystem::path path_;
  Whole whole_;
  Answer answer_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tidemark::testing
