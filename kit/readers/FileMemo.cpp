#include "kit/readers/FileMemo.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

bool GrowingTail::update(const std::filesystem::path& path, std::uint64_t bytes) {
  // Non-blocking and regular files only, as FileTail reads them.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  bool ok = file.get() >= 0 && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
  if (!ok) {
    *this = GrowingTail();
    valid_ = false;
    return false;
  }
  FileStamp stamp = FileStamp::of(info);
  if (valid_ && stamp == stamp_) {
    change_ = Change::none;
    return true;
  }
  if (valid_ && stamp.sameFile(stamp_) && stamp.size > stamp_.size &&
      readAppended(file.get(), stamp, bytes))
    return true;
  return readFresh(file.get(), stamp, bytes);
}

bool GrowingTail::readFresh(int fd, const FileStamp& stamp, std::uint64_t bytes) {
  *this = GrowingTail();
  change_ = Change::fresh;
  const bool cut = static_cast<std::uint64_t>(stamp.size) > bytes;
  const std::int64_t start = cut ? stamp.size - static_cast<std::int64_t>(bytes) : 0;
  if (!readExactly(fd, start, stamp.size - start, kept_)) return false;
  // As FileTail::cutText: the rest of a split character, then the partial first line, go.
  std::size_t from = 0;
  while (cut && from < 3 && from < kept_.size() && isContinuation(kept_[from])) ++from;
  if (!validUTF8(std::string_view(kept_).substr(from))) {
    kept_.clear();
    return false;
  }
  if (std::size_t lineFeed = kept_.find('\n', from); cut && lineFeed != std::string::npos) {
    from = lineFeed + 1;
    lineCut_ = true;
  }
  kept_.erase(0, from);
  keptStart_ = start_ = start + static_cast<std::int64_t>(from);
  stamp_ = stamp;
  valid_ = true;
  return true;
}

bool GrowingTail::readAppended(int fd, const FileStamp& stamp, std::uint64_t bytes) {
  const std::int64_t oldEnd = stamp_.size;
  std::string_view old = text();
  std::int64_t overlap =
      std::min<std::int64_t>(overlapBytes, static_cast<std::int64_t>(old.size()));
  std::string fresh;
  if (!readExactly(fd, oldEnd - overlap, stamp.size - oldEnd + overlap, fresh) ||
      std::string_view(fresh).substr(0, static_cast<std::size_t>(overlap)) !=
          old.substr(old.size() - overlap))
    return false;
  std::string_view appended = std::string_view(fresh).substr(static_cast<std::size_t>(overlap));
  // The old text ends on a character's end, so the whole is valid exactly when the new bytes are.
  if (!validUTF8(appended)) return false;
  std::size_t lastLineFeed = old.rfind('\n');
  changedLine_ =
      start_ +
      (lastLineFeed == std::string_view::npos ? 0 : static_cast<std::int64_t>(lastLineFeed) + 1);
  kept_.append(appended);

  const bool cut = static_cast<std::uint64_t>(stamp.size) > bytes;
  const std::int64_t window = cut ? stamp.size - static_cast<std::int64_t>(bytes) : 0;
  // A window that starts inside the line the last cut dropped through finds the same line feed;
  // one that starts later is cut again in the text kept.
  if (cut && !(lineCut_ && window < start_)) {
    std::size_t from =
        begin_ + static_cast<std::size_t>(std::max<std::int64_t>(window - start_, 0));
    for (int i = 0; i < 3 && from < kept_.size() && isContinuation(kept_[from]); ++i) ++from;
    std::size_t lineFeed = kept_.find('\n', from);
    lineCut_ = lineFeed != std::string::npos;
    begin_ = lineCut_ ? lineFeed + 1 : from;
    start_ = keptStart_ + static_cast<std::int64_t>(begin_);
  }
  // The bytes before the text are dropped once they outweigh it.
  if (begin_ > bytes && begin_ > kept_.size() / 2) {
    kept_.erase(0, begin_);
    keptStart_ += static_cast<std::int64_t>(begin_);
    begin_ = 0;
  }
  stamp_ = stamp;
  change_ = Change::appended;
  return true;
}

}  // namespace tidemark
