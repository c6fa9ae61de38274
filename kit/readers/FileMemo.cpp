#include "kit/readers/FileMemo.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kit/support/Descriptor.hpp"

namespace tidemark {

namespace {

// Exactly `count` bytes from `offset` appended to `out`; false on an error or an early end (the
// file shrank since it was looked at).
bool readExactly(int fd, std::int64_t offset, std::int64_t count, std::string& out) {
  std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(count));
  while (count > 0) {
    ssize_t got = ::pread(fd, out.data() + at, static_cast<std::size_t>(count), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += static_cast<std::size_t>(got);
    offset += got;
    count -= got;
  }
  return true;
}

bool isContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool validUTF8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size());
}

// How many bytes of a tail are checked again against the file before taking it as grown: a file
// rewritten in place to a greater size differs there.
constexpr std::int64_t overlapBytes = 64;

// How many line starts past a tail's start are kept (8 bytes each), and how much is read after
// a window that moved past them all to learn more.
constexpr std::size_t keptLineStarts = 256;
constexpr std::int64_t relearnBytes = 16384;

}  // namespace

FileStamp FileStamp::of(const struct stat& info) {
  return {.device = static_cast<std::uint64_t>(info.st_dev),
          .inode = static_cast<std::uint64_t>(info.st_ino),
          .size = static_cast<std::int64_t>(info.st_size),
          .modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec),
          .modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return of(info);
}

std::optional<FileStamp> FileStamp::ofFolder(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return of(info);
}

void FileMemo::endPass() {
  std::erase_if(entries_, [this](const auto& entry) { return entry.second.pass != pass_; });
  ++pass_;
}

std::optional<GrowingTail::Read> GrowingTail::update(const std::filesystem::path& path,
                                                     std::uint64_t bytes) {
  // Non-blocking and regular files only, as FileTail reads them.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  bool ok = file.get() >= 0 && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
  if (!ok) {
    *this = GrowingTail();
    return std::nullopt;
  }
  FileStamp stamp = FileStamp::of(info);
  if (valid_ && stamp == stamp_) return Read{.change = Change::none, .from = stamp.size};
  if (valid_ && stamp.sameFile(stamp_) && stamp.size > stamp_.size)
    if (std::optional<Read> read = readAppended(file.get(), stamp, bytes)) return read;
  return readFresh(file.get(), stamp, bytes);
}

std::optional<GrowingTail::Read> GrowingTail::readAfresh(const std::filesystem::path& path,
                                                         std::uint64_t bytes) {
  *this = GrowingTail();
  return update(path, bytes);
}

std::optional<GrowingTail::Read> GrowingTail::readFresh(int fd, const FileStamp& stamp,
                                                        std::uint64_t bytes) {
  *this = GrowingTail();
  const bool cut = static_cast<std::uint64_t>(stamp.size) > bytes;
  const std::int64_t start = cut ? stamp.size - static_cast<std::int64_t>(bytes) : 0;
  std::string text;
  if (!readExactly(fd, start, stamp.size - start, text)) return std::nullopt;
  // As FileTail::cutText: the rest of a split character, then the partial first line, go.
  std::size_t from = 0;
  while (cut && from < 3 && from < text.size() && isContinuation(text[from])) ++from;
  if (!validUTF8(std::string_view(text).substr(from))) return std::nullopt;
  if (std::size_t lineFeed = text.find('\n', from); cut && lineFeed != std::string::npos) {
    from = lineFeed + 1;
    lineCut_ = true;
  }
  start_ = start + static_cast<std::int64_t>(from);
  if (lineCut_) learnLineStarts(std::string_view(text).substr(from), start_);
  return remember(Change::fresh, std::move(text), start, start_, stamp);
}

std::optional<GrowingTail::Read> GrowingTail::readAppended(int fd, const FileStamp& stamp,
                                                           std::uint64_t bytes) {
  // Read from the old last line (its rest may have come) or the kept end, whichever is earlier.
  // The kept end may lie before the tail's start: its bytes are compared, never taken.
  const std::int64_t oldEnd = stamp_.size;
  const auto overlap = static_cast<std::int64_t>(end_.size());
  const std::int64_t readStart = std::min(lastLine_, oldEnd - overlap);
  std::string read;
  if (!readExactly(fd, readStart, stamp.size - readStart, read)) return std::nullopt;
  std::string_view view = read;
  if (view.substr(static_cast<std::size_t>(oldEnd - overlap - readStart),
                  static_cast<std::size_t>(overlap)) != end_)
    return std::nullopt;
  // The old tail ends on a character's end, so the whole is valid exactly when the new bytes are.
  if (!validUTF8(view.substr(static_cast<std::size_t>(oldEnd - readStart)))) return std::nullopt;

  const bool cut = static_cast<std::uint64_t>(stamp.size) > bytes;
  const std::int64_t window = cut ? stamp.size - static_cast<std::int64_t>(bytes) : 0;
  // A window that starts inside the line the last cut dropped through finds the same line feed.
  if (cut && !(lineCut_ && window < start_)) {
    std::optional<Start> start = knownStartAfter(window);
    if (!start) {
      lineStarts_.clear();
      start = startAfter(fd, window, readStart, view);
    }
    if (!start) return std::nullopt;
    start_ = start->offset;
    lineCut_ = start->lineCut;
  }
  // A tail that starts at or past the old last line was all read now.
  if (start_ >= lastLine_)
    return remember(Change::fresh, std::move(read), readStart, start_, stamp);
  return remember(Change::appended, std::move(read), readStart, lastLine_, stamp);
}

std::optional<GrowingTail::Start> GrowingTail::startAfter(int fd, std::int64_t window,
                                                          std::int64_t readStart,
                                                          std::string_view read) {
  // Before the bytes just read the file is looked at again, in growing chunks: the line feed
  // after the window's start is mostly near. The line starts after it in the chunk are kept for
  // the windows of later appends.
  std::int64_t at = window;
  for (std::int64_t chunk = relearnBytes; at < readStart;
       chunk = std::min<std::int64_t>(2 * chunk, 65536)) {
    std::string bytes;
    const std::int64_t count = std::min(chunk, readStart - at);
    if (!readExactly(fd, at, count, bytes)) return std::nullopt;
    if (std::size_t lineFeed = bytes.find('\n'); lineFeed != std::string::npos) {
      const std::int64_t start = at + static_cast<std::int64_t>(lineFeed) + 1;
      learnLineStarts(std::string_view(bytes).substr(lineFeed + 1), start);
      return Start{start, true};
    }
    at += count;
  }
  if (std::size_t lineFeed = read.find('\n', static_cast<std::size_t>(at - readStart));
      lineFeed != std::string_view::npos) {
    const std::int64_t start = readStart + static_cast<std::int64_t>(lineFeed) + 1;
    learnLineStarts(read.substr(lineFeed + 1), start);
    return Start{start, true};
  }
  // No line feed in the window: it starts past the rest of a split character.
  std::string first;
  if (window < readStart &&
      !readExactly(fd, window, std::min<std::int64_t>(3, readStart - window), first))
    return std::nullopt;
  first += read.substr(static_cast<std::size_t>(std::max<std::int64_t>(window - readStart, 0)), 3);
  std::int64_t skipped = 0;
  while (skipped < 3 && skipped < static_cast<std::int64_t>(first.size()) &&
         isContinuation(first[static_cast<std::size_t>(skipped)]))
    ++skipped;
  return Start{window + skipped, false};
}

std::optional<GrowingTail::Start> GrowingTail::knownStartAfter(std::int64_t window) {
  if (!lineCut_ || window < start_) return std::nullopt;
  auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), window);
  if (next == lineStarts_.end()) return std::nullopt;
  Start start{*next, true};
  lineStarts_.erase(lineStarts_.begin(), next + 1);
  return start;
}

void GrowingTail::learnLineStarts(std::string_view bytes, std::int64_t offset) {
  lineStarts_.clear();
  for (std::size_t at = 0; at < bytes.size() && lineStarts_.size() < keptLineStarts;) {
    const void* feed = memchr(bytes.data() + at, '\n', bytes.size() - at);
    if (!feed) break;
    at = static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data()) + 1;
    lineStarts_.push_back(offset + static_cast<std::int64_t>(at));
  }
}

GrowingTail::Read GrowingTail::remember(Change change, std::string read, std::int64_t readStart,
                                        std::int64_t from, const FileStamp& stamp) {
  // The file's last bytes, those of the tail's window or more: an empty tail is told from a
  // rewrite too.
  end_.assign(std::string_view(read).substr(
      read.size() - std::min(read.size(), static_cast<std::size_t>(overlapBytes))));
  read.erase(0, static_cast<std::size_t>(from - readStart));
  std::size_t lastLineFeed = read.rfind('\n');
  lastLine_ = std::max(start_, lastLineFeed == std::string::npos
                                   ? from
                                   : from + static_cast<std::int64_t>(lastLineFeed) + 1);
  stamp_ = stamp;
  valid_ = true;
  return Read{.change = change, .text = std::move(read), .from = from};
}

}  // namespace tidemark
