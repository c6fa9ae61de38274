// A log for the desktop services' tests: the lines they write, kept in order, from whichever
// thread writes them (the bus's).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tidemark::testing {

class LogLines {
 public:
  std::function<void(const std::string&)> log() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tidemark::testing
