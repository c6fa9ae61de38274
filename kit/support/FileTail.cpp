#include "kit/support/FileTail.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tidemark::FileTail {

namespace {

// Closes the descriptor on every path.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Appends everything from `offset` to the end of the file; false on a read error.
bool readToEnd(int fd, off_t offset, std::string& out) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    out.append(buffer, static_cast<size_t>(count));
    offset += count;
  }
}

}  // namespace

std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t bytes) {
  // Non-blocking, so that a FIFO put in a file's place gives nothing instead of a wait.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return std::nullopt;
  // Regular files only: a device such as /dev/zero in a transcript's place never ends.
  struct stat info;
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  off_t start = 0;
  bool cut = false;
  off_t size = ::lseek(file.fd, 0, SEEK_END);
  if (size >= 0 && bytes < static_cast<std::uint64_t>(size)) {
    start = size - static_cast<off_t>(bytes);
    cut = true;
  }

  std::string text;
  text.reserve(cut ? bytes : static_cast<size_t>(size > 0 ? size : 0));
  if (!readToEnd(file.fd, start, text)) return std::nullopt;
  return cutText(std::move(text), cut);
}

std::optional<std::string> cutText(std::string text, bool cut) {
  if (cut) {
    // A cut inside a character leaves up to three of its continuation bytes (10xxxxxx) in front.
    size_t rest = 0;
    while (rest < 3 && rest < text.size() && (static_cast<unsigned char>(text[rest]) & 0xC0) == 0x80)
      ++rest;
    text.erase(0, rest);
  }
  if (!simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
  if (cut) {
    size_t lineFeed = text.find('\n');
    if (lineFeed != std::string::npos) text.erase(0, lineFeed + 1);
  }
  return text;
}

std::optional<std::string> readWhole(const std::filesystem::path& path) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return std::nullopt;
  struct stat info;
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  text.reserve(static_cast<size_t>(info.st_size));
  if (!readToEnd(file.fd, 0, text)) return std::nullopt;
  return text;
}

std::optional<Date> modificationDate(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return dateFromSeconds(static_cast<double>(info.st_mtim.tv_sec) +
                         static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

}  // namespace tidemark::FileTail
