#include "kit/support/Descriptor.hpp"

#include <dirent.h>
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

std::vector<std::string> namesIn(int folder, std::string_view prefix) {
  std::vector<std::string> names;
  int listed = dup(folder);  // closedir closes the copy, not the caller's descriptor
  if (listed < 0) return names;
  DIR* dir = fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return names;
  }
  rewinddir(dir);
  while (dirent* entry = readdir(dir))
    if (std::string_view(entry->d_name).starts_with(prefix)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

}  // namespace tidemark
