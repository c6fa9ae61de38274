#include "kit/companion/History.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "kit/store/AtomicFile.hpp"
#include "kit/store/JsonWriter.hpp"
#include "kit/support/Descriptor.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/Lenient.hpp"

namespace tidemark {

namespace fs = std::filesystem;

namespace {

// What readers take whole: the file stays under the size limit but for the lines appended since
// the last trim.
constexpr std::uint64_t readLimit = History::sizeLimit * 2;

std::error_code lastError() {
  return {errno, std::generic_category()};
}

// The history file opened and locked for writing. A trim replaces the file by renaming, so a
// writer that waited for the lock of a file that has since been replaced opens the new one.
class LockedFile {
 public:
  explicit LockedFile(const fs::path& file) {
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
      int fd = open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd < 0) break;
      struct stat opened {
      }, named{};
      if (flock(fd, LOCK_EX) == 0 && fstat(fd, &opened) == 0 && stat(file.c_str(), &named) == 0 &&
          opened.st_ino == named.st_ino && opened.st_dev == named.st_dev &&
          S_ISREG(opened.st_mode)) {
        fd_ = fd;
        size_ = static_cast<std::uint64_t>(opened.st_size);
      } else {
        close(fd);
      }
    }
    if (fd_ < 0) error_ = errno != 0 ? lastError() : std::make_error_code(std::errc::io_error);
  }
  ~LockedFile() {
    if (fd_ >= 0) close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  std::error_code error() const { return error_; }

  // The file ends with a line feed (or is empty): a line written by a writer that died mid-line
  // must not swallow the next one.
  bool endsWithLineFeed() const {
    if (size_ == 0) return true;
    char last = 0;
    return pread(fd_, &last, 1, static_cast<off_t>(size_ - 1)) == 1 && last == '\n';
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::error_code error_;
};

HistoryPoint point(Lenient::Fields& o) {
  HistoryPoint p;
  auto at = ISODate::parse(o.required(o.text("at")));
  if (!at) o.fail();
  p.at = at.value_or(Date{});
  p.id = o.required(o.text("id"));
  p.percent = o.required(o.number("percent"));
  if (auto resets = o.text("resetsAt")) {
    p.resetsAt = ISODate::parse(*resets);
    if (!p.resetsAt) o.fail();
  }
  return p;
}

// Calls `each(line)` for every line of `text`, the last one also without a line feed.
template <class Each>
void forEachLine(std::string_view text, Each&& each) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty()) each(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

void PrintTo(const HistoryPoint& p, std::ostream* os) {
  *os << "HistoryPoint{" << (History::encode(p).value_or("?")) << "}";
}

History::History(const fs::path& folder) : file_(folder / fileName) {}

std::optional<std::string> History::encode(const HistoryPoint& p) {
  if (!ISODate::canFormat(p.at) || (p.resetsAt && !ISODate::canFormat(*p.resetsAt)))
    return std::nullopt;
  JsonWriter out;
  out.beginObject();
  out.key("at").string(ISODate::format(p.at));
  out.key("id").string(p.id);
  out.key("percent").number(p.percent);
  if (p.resetsAt) out.key("resetsAt").string(ISODate::format(*p.resetsAt));
  out.endObject();
  if (out.failed()) return std::nullopt;
  return out.take();
}

std::optional<HistoryPoint> History::decode(std::string_view line) {
  return Lenient::decode(line, point);
}

std::vector<HistoryPoint> History::all() const {
  std::vector<HistoryPoint> points;
  auto text = FileTail::readWhole(file_, readLimit);
  if (!text) return points;
  forEachLine(*text, [&](std::string_view line) {
    if (auto p = decode(line)) points.push_back(std::move(*p));
  });
  return points;
}

std::vector<HistoryPoint> History::points(std::string_view id, Date from, Date to) const {
  std::vector<HistoryPoint> points;
  auto text = FileTail::readWhole(file_, readLimit);
  if (!text) return points;
  forEachLine(*text, [&](std::string_view line) {
    // Most lines belong to other windows: only lines that mention the id are parsed.
    if (line.find(id) == std::string_view::npos) return;
    auto p = decode(line);
    if (p && p->id == id && p->at >= from && p->at <= to) points.push_back(std::move(*p));
  });
  return points;
}

std::error_code History::record(const std::vector<UsageLimit>& limits, Date now) {
  std::error_code error;
  fs::create_directories(file_.parent_path(), error);
  if (error) return error;
  if (!lastPercent_) {
    lastPercent_.emplace();
    for (const auto& p : all()) (*lastPercent_)[p.id] = p.percent;
  }
  std::string lines;
  for (const auto& limit : limits) {
    std::string id = limit.id();
    auto last = lastPercent_->find(id);
    if (last != lastPercent_->end() && last->second == limit.percentUsed) continue;
    auto line =
        encode({.at = now, .id = id, .percent = limit.percentUsed, .resetsAt = limit.resetsAt});
    if (!line) continue;
    lines += *line + '\n';
    (*lastPercent_)[id] = limit.percentUsed;
  }
  std::uint64_t size = 0;
  if (!lines.empty()) {
    LockedFile locked(file_);
    if (locked.error()) return locked.error();
    if (!locked.endsWithLineFeed()) lines.insert(lines.begin(), '\n');
    if (auto e = writeAll(locked.fd(), lines)) return e;
    size = locked.size() + lines.size();
  }
  if (size > sizeLimit || !lastTrim_ || now - *lastTrim_ > std::chrono::hours(1)) return trim(now);
  return {};
}

std::error_code History::trim(Date now) {
  lastTrim_ = now;
  LockedFile locked(file_);
  if (locked.error()) return locked.error();
  // A file grown far past the limit (by hand, or by a writer of another version) is cut to its
  // newest lines rather than read whole.
  auto text = locked.size() <= readLimit ? FileTail::readWhole(file_, readLimit)
                                         : FileTail::read(file_, sizeLimit / 4 * 3);
  if (!text) return std::make_error_code(std::errc::io_error);
  const Date oldest = now - keptFor;
  std::deque<std::string_view> kept;
  std::uint64_t keptBytes = 0;
  bool dropped = locked.size() > readLimit || (!text->empty() && text->back() != '\n');
  forEachLine(*text, [&](std::string_view line) {
    auto p = decode(line);
    if (!p || p->at < oldest) {
      dropped = true;
      return;
    }
    kept.push_back(line);
    keptBytes += line.size() + 1;
  });
  while (keptBytes > sizeLimit / 4 * 3 && !kept.empty() && text->size() > sizeLimit) {
    keptBytes -= kept.front().size() + 1;
    kept.pop_front();
    dropped = true;
  }
  if (!dropped) return {};
  std::string trimmed;
  trimmed.reserve(keptBytes);
  for (auto line : kept) (trimmed += line) += '\n';
  // Replaced while the old file's lock is held: a writer waiting for it finds the new file.
  return AtomicFile::replace(file_, trimmed, 0644);
}

}  // namespace tidemark
