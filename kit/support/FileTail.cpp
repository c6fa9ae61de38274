#include "kit/support/FileTail.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>

#include "kit/support/Descriptor.hpp"

namespace tidemark::FileTail {

namespace {

// Appends everything from `offset` to the end of the file, but never more than `most` bytes
// (then one more, to tell a longer file from one of exactly `most`); false on a read error.
bool readToEnd(int fd, off_t offset, std::string& out, std::uint64_t most = UINT64_MAX) {
  char buffer[64 * 1024];
  std::uint64_t wanted = most == UINT64_MAX ? most : most + 1;
  while (wanted > 0) {
    size_t ask = static_cast<size_t>(std::min<std::uint64_t>(sizeof buffer, wanted));
    ssize_t count = ::pread(fd, buffer, ask, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    out.append(buffer, static_cast<size_t>(count));
    offset += count;
    if (wanted != UINT64_MAX) wanted -= static_cast<std::uint64_t>(count);
  }
  return true;
}

// Non-blocking, so that a FIFO put in a file's place gives nothing instead of a wait.
int openForReading(const std::filesystem::path& path, Links links) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                                  (links == Links::refuse ? O_NOFOLLOW : 0));
}

}  // namespace

std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t bytes,
                                Links links) {
  Descriptor file(openForReading(path, links));
  if (file.get() < 0) return std::nullopt;
  // Regular files only: a device such as /dev/zero in a transcript's place never ends.
  struct stat info;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  off_t start = 0;
  bool cut = false;
  off_t size = ::lseek(file.get(), 0, SEEK_END);
  if (size >= 0 && bytes < static_cast<std::uint64_t>(size)) {
    start = size - static_cast<off_t>(bytes);
    cut = true;
  }

  std::string text;
  text.reserve(cut ? bytes : static_cast<size_t>(size > 0 ? size : 0));
  if (!readToEnd(file.get(), start, text)) return std::nullopt;
  return cutText(std::move(text), cut);
}

std::optional<std::string> cutText(std::string text, bool cut) {
  if (cut) {
    // A cut inside a character leaves up to three of its continuation bytes (10xxxxxx) in front.
    size_t rest = 0;
    while (rest < 3 && rest < text.size() &&
           (static_cast<unsigned char>(text[rest]) & 0xC0) == 0x80)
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

std::optional<std::string> readWhole(const std::filesystem::path& path, std::uint64_t limit,
                                     Links links) {
  Descriptor file(openForReading(path, links));
  if (file.get() < 0) return std::nullopt;
  struct stat info;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The size is only a hint: procfs files say 0 and a file may grow while it is read.
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::nullopt;
  try {
    std::string text;
    text.reserve(static_cast<size_t>(info.st_size));
    if (!readToEnd(file.get(), 0, text, limit) || text.size() > limit) return std::nullopt;
    return text;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<Date> modificationDate(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return dateFromSeconds(static_cast<double>(info.st_mtim.tv_sec) +
                         static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

std::vector<std::filesystem::path> namesDescending(const std::filesystem::path& folder,
                                                   std::string_view prefix,
                                                   std::string_view suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  std::vector<std::filesystem::path> paths;
  for (const std::string& name : names) paths.push_back(folder / name);
  return paths;
}

}  // namespace tidemark::FileTail
