#include "kit/support/Descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace tidemark {

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace tidemark
