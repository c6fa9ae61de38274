// An open file descriptor that closes itself: the one owner of every descriptor the kit opens
// with the system's calls, and the one loop that writes a whole text to one.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tidemark {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Writes all of `text` to `fd`, again after an interruption; the error of the call that failed.
std::error_code writeAll(int fd, std::string_view text);

// The names in the open folder `folder` that start with `prefix` (none when it cannot be
// listed); the folder's descriptor stays open and unmoved.
std::vector<std::string> namesIn(int folder, std::string_view prefix);

}  // namespace tidemark
