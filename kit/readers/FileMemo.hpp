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
// feed when the file is longer), kept between passes: an unchanged file is not read, one that
// grew is read from its old end only, and one replaced, shortened or rewritten is read afresh.
// Kept in a FileMemo under the file's path.
class GrowingTail {
 public:
  // What changed since the last read.
  enum class Change { none, appended, fresh };

  // Brings the tail up to the file at `path` (links followed); false when the file cannot be
  // read or its tail is not valid UTF-8 (then the tail is empty).
  bool update(const std::filesystem::path& path, std::uint64_t bytes);

  std::string_view text() const { return std::string_view(kept_).substr(begin_); }
  // The file offset of text()'s first byte.
  std::int64_t textStart() const { return start_; }
  // What the last update did, and where the old end's last line began when it appended (the
  // first byte of text() that is new or was in a line not yet ended before).
  Change change() const { return change_; }
  std::int64_t firstChangedLine() const { return changedLine_; }
  const FileStamp& stamp() const { return stamp_; }

 private:
  bool readFresh(int fd, const FileStamp& stamp, std::uint64_t bytes);
  bool readAppended(int fd, const FileStamp& stamp, std::uint64_t bytes);

  std::string kept_;            // bytes from the window's first byte to the file's end at stamp_
  std::size_t begin_ = 0;       // where the text starts in kept_
  std::int64_t keptStart_ = 0;  // the file offset of kept_[0]
  std::int64_t start_ = 0;      // the file offset of text()[0]
  FileStamp stamp_;
  bool valid_ = false;
  bool lineCut_ = false;  // the text starts after a line feed the cut dropped through
  Change change_ = Change::fresh;
  std::int64_t changedLine_ = 0;
};

}  // namespace tidemark
