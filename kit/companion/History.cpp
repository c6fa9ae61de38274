#include "kit/companion/History.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "kit/store/AtomicFile.hpp"
#include "kit/support/Descriptor.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/ISODate.hpp"
#include "kit/support/JsonWriter.hpp"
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

// The most lines a record keeps for a later append while the disk is full (a day of changes).
constexpr size_t unwrittenLimit = 10000;

// The last `bytes` bytes of the open file of `size` bytes; when that is not the whole file, from
// the first whole line on. Read as bytes: a line that is no UTF-8 is one damaged line.
std::optional<std::string> tail(int fd, std::uint64_t size, std::uint64_t bytes) {
  bytes = std::min(bytes, size);
  std::string text(bytes, '\0');
  for (std::uint64_t done = 0; done < bytes;) {
    ssize_t n =
        pread(fd, text.data() + done, bytes - done, static_cast<off_t>(size - bytes + done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // shorter than it was a moment ago
    if (n <= 0) return std::nullopt;
    done += static_cast<std::uint64_t>(n);
  }
  if (bytes < size) text.erase(0, std::min(text.size(), text.find('\n') + 1));
  return text;
}

// The oldest time a trim at `now` keeps, from the lines' `times`. Lines after `now` say nothing
// about the age of the others (the clock is wrong now or was then); they are kept. A gap of more
// than the kept days between lines starts a new run: while the newest run is younger than the
// kept days, the kept days before the gap stay too, so that a clock that jumped forward finds
// the history it had.
Date keptSince(std::vector<Date> times, Date now) {
  const Date byClock = now - History::keptFor;
  std::erase_if(times, [&](Date t) { return t > now; });
  std::sort(times.begin(), times.end());
  for (size_t i = times.size(); i-- > 1;) {
    if (times[i] - times[i - 1] <= History::keptFor) continue;
    // times[i] starts the newest run.
    return times[i] > byClock ? std::min(byClock, times[i - 1] - History::keptFor) : byClock;
  }
  return byClock;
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
  // What is owed already counts as the last percent: a window back at its written percent
  // since still needs the owed line that says where it went.
  std::map<std::string, double> last = *lastPercent_;
  for (const auto& p : unwritten_) last[p.id] = p.percent;
  for (const auto& limit : limits) {
    std::string id = limit.id();
    auto known = last.find(id);
    if (known != last.end() && known->second == limit.percentUsed) continue;
    HistoryPoint p{.at = now, .id = id, .percent = limit.percentUsed, .resetsAt = limit.resetsAt};
    if (!encode(p)) continue;
    last[id] = p.percent;
    if (unwritten_.size() < unwrittenLimit) unwritten_.push_back(std::move(p));
  }
  if (unwritten_.empty()) return {};
  std::string lines;
  for (const auto& p : unwritten_) lines += *encode(p) + '\n';
  LockedFile locked(file_);
  if (locked.error()) return locked.error();
  if (!locked.endsWithLineFeed()) lines.insert(lines.begin(), '\n');
  if (auto e = writeAll(locked.fd(), lines)) {
    // A part written before the disk filled would be a torn line: the append is taken back.
    [[maybe_unused]] int undone = ftruncate(locked.fd(), static_cast<off_t>(locked.size()));
    return e;
  }
  *lastPercent_ = std::move(last);
  unwritten_.clear();
  size_ = locked.size() + lines.size();
  return {};
}

std::error_code History::trimIfDue(Date now) {
  if (size_ > sizeLimit || !lastTrim_ || now - *lastTrim_ > std::chrono::hours(1) ||
      now < *lastTrim_)
    return trim(now);
  return {};
}

std::error_code History::trim(Date now) {
  lastTrim_ = now;
  LockedFile locked(file_);
  if (locked.error()) return locked.error();
  // A file grown far past the limit (by hand, or by a writer of another version) is cut to its
  // newest lines rather than read whole. Bytes that are no text only spoil their own lines.
  bool cut = locked.size() > readLimit;
  auto text = tail(locked.fd(), locked.size(), cut ? sizeLimit / 4 * 3 : locked.size());
  if (!text) return lastError();
  std::vector<std::pair<std::string_view, HistoryPoint>> lines;
  bool dropped = cut || (!text->empty() && text->back() != '\n');
  forEachLine(*text, [&](std::string_view line) {
    if (auto p = decode(line))
      lines.emplace_back(line, std::move(*p));
    else
      dropped = true;
  });
  std::vector<Date> times;
  for (const auto& [line, p] : lines) times.push_back(p.at);
  const Date oldest = keptSince(std::move(times), now);
  std::deque<std::string_view> kept;
  std::uint64_t keptBytes = 0;
  for (const auto& [line, p] : lines) {
    if (p.at < oldest) {
      dropped = true;
      continue;
    }
    kept.push_back(line);
    keptBytes += line.size() + 1;
  }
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
  if (auto error = AtomicFile::replace(file_, trimmed, 0644)) return error;
  size_ = trimmed.size();
  return {};
}

}  // namespace tidemark
