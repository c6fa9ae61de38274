// What the readers keep of the files they read, from one pass to the next: per file, what was
// made of it, under the file's stamp (device, inode, size and modification time) at that read.
// A file whose stamp is unchanged is not read again; a log that only grew is read from its old
// end (GrowingTail). The daemon holds one memo across its passes; a single read uses an empty
// one. Whatever the memo holds, a pass gives exactly what a fresh read would.
//
// Not thread-safe: one pass uses it at a time, on the pass's own thread.
#pragma once

#include <sys/stat.h>

#include <any>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

namespace tidemark {

// The identity of a file's content as the file system tells it, without reading it.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;

  // The stamp of the file at `path` (links followed); absent when it cannot be looked at or is no
  // regular file.
  static std::optional<FileStamp> of(const std::filesystem::path& path);
  static FileStamp of(const struct stat& info);
  // The stamp of the folder at `path`, whose modification time moves with each entry made or
  // removed; absent when it cannot be looked at or is no folder.
  static std::optional<FileStamp> ofFolder(const std::filesystem::path& path);
  // The same file (device and inode), whatever its content.
  bool sameFile(const FileStamp& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileStamp&) const = default;
};

class FileMemo {
 public:
  // What was kept of a file for one kind of result, with the stamp it was made under.
  template <class T>
  struct Kept {
    FileStamp stamp;
    T value;
  };

  // The `T` kept for `path`, whatever its stamp (the caller judges it), or null.
  template <class T>
  Kept<T>* find(const std::filesystem::path& path) {
    auto entry = entries_.find({std::type_index(typeid(T)), path.native()});
    if (entry == entries_.end()) return nullptr;
    entry->second.pass = pass_;
    return std::any_cast<Kept<T>>(&entry->second.kept);
  }

  // The `T` kept for `path` when it was made under `stamp`, or null.
  template <class T>
  const T* find(const std::filesystem::path& path, const FileStamp& stamp) {
    Kept<T>* kept = find<T>(path);
    return kept && kept->stamp == stamp ? &kept->value : nullptr;
  }

  template <class T>
  T& keep(const std::filesystem::path& path, const FileStamp& stamp, T value) {
    Entry& entry = entries_[{std::type_index(typeid(T)), path.native()}];
    entry.pass = pass_;
    entry.kept = Kept<T>{stamp, std::move(value)};
    return std::any_cast<Kept<T>>(&entry.kept)->value;
  }

  // The end of a pass: what it did not look at (a file gone, a session ended) is forgotten.
  void endPass();

  // The `T` made of the file at `path` by `make(path)`, again only when its stamp changed; a
  // file that cannot be looked at is made afresh and kept under no stamp.
  template <class T, class Make>
  T remembered(const std::filesystem::path& path, Make make) {
    std::optional<FileStamp> stamp = FileStamp::of(path);
    if (!stamp) return make(path);
    if (const T* kept = find<T>(path, *stamp)) return *kept;
    // Taken before the read: a write during it makes the next pass read again.
    return keep<T>(path, *stamp, make(path));
  }

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::any kept;
    std::uint64_t pass = 0;
  };
  std::map<std::pair<std::type_index, std::string>, Entry> entries_;
  std::uint64_t pass_ = 0;
};

// The last bytes of a growing text file as FileTail::read gives them (cut after its first line
// feed when the file is longer), followed between passes without keeping them: an unchanged file
// is not read, one that grew is read from its old end only, and one replaced, shortened or
// rewritten is read afresh. What it keeps is where the tail starts and ends, where its last line
// begins, the file's last 64 bytes (to tell a file that grew from one rewritten longer) and up to
// 256 line starts past its start (2 KiB); the reader keeps what it made of the text. Kept in a
// FileMemo under the file's path.
class GrowingTail {
 public:
  // What an update read.
  enum class Change { none, appended, fresh };
  struct Read {
    // none: nothing (the file is unchanged). fresh: the whole tail. appended: the tail's lines
    // from the first one that changed on, the last line of the tail before (it may not have been
    // ended then) or the first new one; the tail's lines before it are those read before.
    Change change = Change::none;
    std::string text;
    std::int64_t from = 0;  // the file offset of text's first byte
  };

  // Brings the tail up to the file at `path` (links followed); absent when the file cannot be
  // read or its tail is not valid UTF-8.
  std::optional<Read> update(const std::filesystem::path& path, std::uint64_t bytes);
  // The same, read afresh whatever was kept: for a reader that cannot make its result of the
  // changed lines alone.
  std::optional<Read> readAfresh(const std::filesystem::path& path, std::uint64_t bytes);

  // The file offset of the tail's first byte.
  std::int64_t textStart() const { return start_; }
  const FileStamp& stamp() const { return stamp_; }

 private:
  std::optional<Read> readFresh(int fd, const FileStamp& stamp, std::uint64_t bytes);
  std::optional<Read> readAppended(int fd, const FileStamp& stamp, std::uint64_t bytes);
  // Where a tail whose window starts at `window` begins: after the first line feed from there,
  // else past a split character's rest. `read` holds the file's bytes from `readStart` on.
  struct Start {
    std::int64_t offset = 0;
    bool lineCut = false;
  };
  std::optional<Start> startAfter(int fd, std::int64_t window, std::int64_t readStart,
                                  std::string_view read);
  // Keeps the tail's new end from `read` (the file's bytes from `readStart` to its end) and
  // gives its text from `from` on.
  Read remember(Change change, std::string read, std::int64_t readStart, std::int64_t from,
                const FileStamp& stamp);

  // The first of the known line starts past `window` (which lies at or past a start cut after a
  // line feed), forgetting those before it; absent when none is known there.
  std::optional<Start> knownStartAfter(std::int64_t window);
  // Keeps the line starts that follow line feeds in `bytes`, the file's bytes from the tail's
  // start `offset` on, as many as are kept at most.
  void learnLineStarts(std::string_view bytes, std::int64_t offset);

  FileStamp stamp_;
  // Every line start past the tail's start up to the last one kept, in order (those of the bytes
  // read after it): a window that moved within them starts the tail at the next one without a
  // look at the file.
  std::vector<std::int64_t> lineStarts_;
  std::int64_t start_ = 0;     // the file offset of the tail's first byte
  std::int64_t lastLine_ = 0;  // the file offset of its last line's first byte
  std::string end_;            // the file's last bytes, at most 64
  bool valid_ = false;
  bool lineCut_ = false;  // the tail starts after a line feed the cut dropped through
};

// One part of what a reader made of a tail by scanning its lines from the last one back, as it
// comes from the latest line that gives it: where that line begins in the file (`none` where no
// line gave it), and the copy of the part's value from one scan to another.
template <class Scan>
struct LinePart {
  static constexpr std::size_t none = std::string_view::npos;
  std::size_t Scan::*at;
  void (*copy)(Scan& to, const Scan& from);
};

// The scan of a whole tail starting at `textStart`, made of the old scan and the scan of its
// lines from `changed` on (`part`; a GrowingTail::Read that appended): a part the new lines do
// not give is the old one's while its line is still in the tail and was ended then (it began
// before `changed`). Absent when that cannot be told without scanning the tail again.
template <class Scan, std::size_t N>
std::optional<Scan> mergedScan(const Scan& old, Scan part, const LinePart<Scan> (&parts)[N],
                               std::int64_t textStart, std::int64_t changed) {
  for (const LinePart<Scan>& p : parts) {
    const std::size_t oldAt = old.*p.at;
    if (part.*p.at != LinePart<Scan>::none || oldAt == LinePart<Scan>::none) continue;
    if (static_cast<std::int64_t>(oldAt) < textStart || static_cast<std::int64_t>(oldAt) >= changed)
      return std::nullopt;
    part.*p.at = oldAt;
    p.copy(part, old);
  }
  return part;
}

}  // namespace tidemark
