#include "kit/store/SQLiteCopy.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <simdjson.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "kit/store/PrivateFolder.hpp"
#include "kit/support/Descriptor.hpp"
#include "kit/support/PausePoint.hpp"
#include "kit/support/SignalCleanup.hpp"
#include "kit/support/Text.hpp"

namespace fs = std::filesystem;

namespace tidemark {

namespace {

std::string_view tableName(SQLiteCopy::Table table) {
  switch (table) {
    case SQLiteCopy::Table::cursorDiskKV:
      return "cursorDiskKV";
    case SQLiteCopy::Table::itemTable:
      return "ItemTable";
  }
  return "ItemTable";
}

std::string upperCaseUUID() {
  uuid_t id;
  uuid_generate(id);
  char text[37];
  uuid_unparse_upper(id, text);
  return text;
}

std::string randomLetters(int count) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uuid_t id;
  uuid_generate_random(id);
  std::string text;
  for (int i = 0; i < count; ++i) text += letters[id[i % sizeof id] % (sizeof letters - 1)];
  return text;
}

fs::path withSuffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.string() + std::string(suffix));
}

// Copies the rest of `from` to `to` inside the kernel. copy_file_range may refuse a pair of
// files it cannot serve (another file system, an old kernel) before moving a byte; sendfile
// then does the same work, still without a user-space buffer.
bool kernelCopy(int from, int to) {
  bool moved = false;
  for (;;) {
    ssize_t n = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n > 0) {
      moved = true;
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (moved || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP))
      return false;
    break;
  }
  for (;;) {
    ssize_t n = sendfile(to, from, nullptr, 1 << 30);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return false;
  }
}

// Copies the regular file `from` to the new file `to` (created 0600, never over an existing file
// or through a symlink). A reflink shares the source's blocks where the file system can; it
// copies the file as it is at that instant, which is what a growing log needs. On failure the
// new file is removed, and the error says why (ENOSPC: no room for it there).
std::error_code copyFile(const fs::path& from, const fs::path& to) {
  auto failed = [] { return std::error_code(errno, std::generic_category()); };
  // O_NONBLOCK keeps a FIFO planted at the source from hanging the open.
  Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!source.ok()) return failed();
  struct stat info {};
  if (fstat(source.get(), &info) != 0) return failed();
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  Descriptor target(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!target.ok()) return failed();
  if (ioctl(target.get(), FICLONE, source.get()) == 0 || kernelCopy(source.get(), target.get()))
    return {};
  std::error_code why = failed();
  ::unlink(to.c_str());
  return why;
}

bool isOutOfRoom(std::error_code e) {
  return e == std::errc::no_space_on_device || e.value() == EDQUOT;
}

// The bytes a copy of `database` and its log takes.
std::uintmax_t copySize(const fs::path& database) {
  std::error_code e;
  std::uintmax_t size = fs::file_size(database, e);
  std::uintmax_t log = fs::file_size(withSuffix(database, "-wal"), e);
  return (size == static_cast<std::uintmax_t>(-1) ? 0 : size) +
         (log == static_cast<std::uintmax_t>(-1) ? 0 : log);
}

// Whether `bytes` fit comfortably in `root`: within a quarter of its free space. A runtime
// folder is memory, usually limited to a tenth of it, which other programs share.
bool fitsComfortably(const fs::path& root, std::uintmax_t bytes) {
  struct statvfs info {};
  if (statvfs(root.c_str(), &info) != 0) return false;
  std::uintmax_t free = static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
  return bytes < free / 4;
}

std::string megabytes(std::uintmax_t bytes) {
  return std::to_string((bytes + 999'999) / 1'000'000) + " MB";
}

// The copy folders of one root are made and swept under a lock on the root itself: shared
// while a folder is made and locked by its owner, exclusive while a sweep looks for folders
// whose owner is gone, so that a sweep never takes a folder between its birth and its lock.
class RootLock {
 public:
  RootLock(int root, int how) : root_(root) { locked_ = flock(root_, how) == 0; }
  ~RootLock() {
    if (locked_) flock(root_, LOCK_UN);
  }
  RootLock(const RootLock&) = delete;
  RootLock& operator=(const RootLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int root_;
  bool locked_;
};

constexpr std::string_view copyFolderPrefix = "copy-";

// The one removal that runs off its owner's path. Its thread is joined before the next one
// starts, before the next copy is made, and at the end of the program.
class PendingRemoval {
 public:
  static PendingRemoval& instance() {
    static PendingRemoval pending;
    return pending;
  }
  ~PendingRemoval() { wait(); }

  // `removal` owns what it removes: when no thread can be had, it is destroyed here, which
  // removes the files at once.
  template <class Removal>
  void start(Removal removal) {
    std::lock_guard lock(mutex_);
    joinLocked();
    try {
      thread_ = std::thread(std::move(removal));
    } catch (const std::system_error&) {
    }
  }
  void wait() {
    std::lock_guard lock(mutex_);
    joinLocked();
  }

 private:
  void joinLocked() {
    if (thread_.joinable()) thread_.join();
  }

  std::mutex mutex_;
  std::thread thread_;
};

void sweep(int root, const fs::path& path) {
  RootLock exclusive(root, LOCK_EX);
  if (!exclusive.locked()) return;
  for (const std::string& name : namesIn(root, copyFolderPrefix)) {
    Descriptor folder(
        ::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.ok() || flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::error_code ec;
    fs::remove_all(path / name, ec);
  }
}

}  // namespace

struct SQLiteCopy::Files {
  fs::path folder;
  fs::path copy;
  int lock = -1;  // the folder, locked for the owner's life
  std::optional<SignalCleanup> onSignal;
};

// The removal on a signal is armed before the folder exists, so that a signal in any thread at
// any moment finds everything that exists armed.
std::unique_ptr<SQLiteCopy::Files, SQLiteCopy::Remover> SQLiteCopy::makeFiles(
    const fs::path& root) {
  waitForRemoval();
  Descriptor rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!rootFd.ok()) return nullptr;
  sweep(rootFd.get(), root);

  RootLock shared(rootFd.get(), LOCK_SH);
  if (!shared.locked()) return nullptr;
  std::unique_ptr<Files, Remover> files(new Files);
  for (int attempt = 0; files->folder.empty(); ++attempt) {
    if (attempt == 100) return nullptr;
    fs::path folder = root / (std::string(copyFolderPrefix) + randomLetters(10));
    files->copy = folder / ("tidemark-" + upperCaseUUID() + ".sqlite");
    files->onSignal.emplace(std::vector<fs::path>{files->copy, withSuffix(files->copy, "-wal"),
                                                  withSuffix(files->copy, "-shm"),
                                                  withSuffix(files->copy, "-journal"), folder});
    if (::mkdir(folder.c_str(), S_IRWXU) == 0)
      files->folder = folder;
    else if (errno != EEXIST)
      return nullptr;
  }
  files->lock = ::open(files->folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (files->lock < 0 || flock(files->lock, LOCK_EX | LOCK_NB) != 0) return nullptr;
  return files;
}

namespace {

// The text as UTF-8, with ill-formed sequences replaced by U+FFFD. Valid text (the usual case)
// is passed through as it is.
std::string_view validUTF8(std::string_view text, std::string& scratch) {
  if (simdjson::validate_utf8(text.data(), text.size())) return text;
  scratch = Text::repairedUTF8(text);
  return scratch;
}

std::optional<std::string_view> columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return std::nullopt;
  int length = sqlite3_column_bytes(statement, column);
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

}  // namespace

void SQLiteCopy::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

void SQLiteCopy::Remover::operator()(Files* files) const {
  ::unlink(files->copy.c_str());
  ::unlink(withSuffix(files->copy, "-wal").c_str());
  ::unlink(withSuffix(files->copy, "-shm").c_str());
  // The folder is ours alone; anything else SQLite may have made in it goes with it.
  std::error_code ec;
  if (!files->folder.empty()) fs::remove_all(files->folder, ec);
  if (files->lock >= 0) ::close(files->lock);
  delete files;  // disarms the removal on a signal, now that there is nothing left
}

SQLiteCopy::SQLiteCopy(std::unique_ptr<Files, Remover> files, std::unique_ptr<sqlite3, Closer> db)
    : copy_(files->copy), files_(std::move(files)), db_(std::move(db)) {}

SQLiteCopy::SQLiteCopy(SQLiteCopy&& other) noexcept
    : copy_(std::move(other.copy_)), files_(std::move(other.files_)), db_(std::move(other.db_)) {}

SQLiteCopy& SQLiteCopy::operator=(SQLiteCopy&& other) noexcept {
  if (this != &other) {
    close();
    copy_ = std::move(other.copy_);
    files_ = std::move(other.files_);
    db_ = std::move(other.db_);
  }
  return *this;
}

SQLiteCopy::~SQLiteCopy() {
  close();
}

void SQLiteCopy::close() {
  db_.reset();     // close the connection first ...
  files_.reset();  // ... then remove what it used
}

void SQLiteCopy::closeInBackground() {
  db_.reset();
  if (!files_) return;
  // The Remover disarms the removal on a signal only once the files are gone.
  PendingRemoval::instance().start([files = std::move(files_)]() mutable {
    PausePoint::reach("sqlite.removingInBackground");
    files.reset();
  });
}

void SQLiteCopy::waitForRemoval() {
  PendingRemoval::instance().wait();
}

std::vector<fs::path> SQLiteCopy::defaultRoots() {
  return PrivateFolder::runtimeFirst();
}

void SQLiteCopy::removeAbandonedCopies(const fs::path& root) {
  Descriptor rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (rootFd.ok() && fstat(rootFd.get(), &info) == 0 && info.st_uid == geteuid())
    sweep(rootFd.get(), root);
}

std::optional<SQLiteCopy> SQLiteCopy::of(const fs::path& database) {
  std::string noRoom;
  return of(database, noRoom);
}

std::optional<SQLiteCopy> SQLiteCopy::of(const fs::path& database, std::string& noRoom) {
  const std::vector<fs::path> roots = defaultRoots();
  const std::uintmax_t size = copySize(database);
  std::string tried;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    auto root = PrivateFolder::prepare(roots[i]);
    if (!root) {
      std::fprintf(stderr, "tidemark: not using %s (%s)\n", roots[i].c_str(), root.error().c_str());
      continue;
    }
    // The last place takes what the others had no room for, as long as it really has the room.
    if (i + 1 < roots.size() && !fitsComfortably(*root, size)) {
      tried += (tried.empty() ? "" : ", ") + root->string() + " (too small)";
      continue;
    }
    // Copies left in the other places (made while this one could not be used) go too.
    for (const fs::path& other : roots)
      if (other != *root) removeAbandonedCopies(other);
    auto files = makeFiles(*root);
    if (!files) return std::nullopt;
    auto copy = copyInto(database, std::move(files));
    if (copy) return std::move(*copy);
    if (!isOutOfRoom(copy.error())) return std::nullopt;  // no other place would do better
    tried += (tried.empty() ? "" : ", ") + root->string() + " (full)";
  }
  std::fprintf(stderr, "tidemark: no room for a copy of %s (%s) in %s\n", database.c_str(),
               megabytes(size).c_str(), tried.empty() ? "any private folder" : tried.c_str());
  noRoom = "no room for a copy of its database (" + megabytes(size) + ") in " +
           (tried.empty() ? "any private folder" : tried);
  return std::nullopt;
}

std::optional<SQLiteCopy> SQLiteCopy::of(const fs::path& database, const fs::path& root) {
  if (!PrivateFolder::prepare(root)) return std::nullopt;
  auto files = makeFiles(root);
  if (!files) return std::nullopt;
  auto copy = copyInto(database, std::move(files));
  if (!copy) return std::nullopt;
  return std::move(*copy);
}

std::expected<SQLiteCopy, std::error_code> SQLiteCopy::copyInto(
    const fs::path& database, std::unique_ptr<Files, Remover> files) {
  // From here on the owner removes whatever has been made, the folder too, on every path out.
  PausePoint::reach("sqlite.copying");
  if (std::error_code e = copyFile(database, files->copy)) return std::unexpected(e);
  // Most often there is no log; a database without one is copied and opened all the same. A
  // log that is there but could not be copied would leave its rows out: that is no copy.
  std::error_code log = copyFile(withSuffix(database, "-wal"), withSuffix(files->copy, "-wal"));
  if (log && log != std::errc::no_such_file_or_directory) return std::unexpected(log);

  sqlite3* handle = nullptr;
  int status = sqlite3_open_v2(files->copy.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, Closer> db(handle);
  if (status != SQLITE_OK || !db) return std::unexpected(std::make_error_code(std::errc::io_error));
  // The copy is removed right after use: folding its log back into it on close would be work
  // for nothing.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return SQLiteCopy(std::move(files), std::move(db));
}

void SQLiteCopy::visitRows(
    const std::string& sql, const std::vector<std::string_view>& parameters,
    const std::function<bool(std::string_view key, std::string_view value)>& visit) const {
  if (!db_) return;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size() + 1), &raw, nullptr) !=
          SQLITE_OK ||
      raw == nullptr)
    return;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].size() > INT_MAX ||
        sqlite3_bind_text(raw, static_cast<int>(i + 1), parameters[i].data(),
                          static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT) != SQLITE_OK)
      return;
  std::string keyScratch, valueScratch;
  while (sqlite3_step(raw) == SQLITE_ROW) {
    auto key = columnText(raw, 0);
    auto value = columnText(raw, 1);
    if (!key || !value) continue;
    if (!visit(validUTF8(*key, keyScratch), validUTF8(*value, valueScratch))) return;
  }
}

void SQLiteCopy::forEachRow(
    Table table, std::string_view keyLike,
    const std::function<bool(std::string_view key, std::string_view value)>& visit) const {
  visitRows("select key, value from " + std::string(tableName(table)) + " where key like ?",
            {keyLike}, visit);
}

void SQLiteCopy::forEachRowWithPrefix(
    Table table, std::string_view prefix,
    const std::function<bool(std::string_view key, std::string_view value)>& visit) const {
  // key >= 'composerData:' and key < 'composerData;': a range the key's index answers, where a
  // LIKE (case-insensitive) makes SQLite scan the whole table.
  if (prefix.empty() || static_cast<unsigned char>(prefix.back()) == 0xff) return;
  std::string end(prefix);
  end.back() = static_cast<char>(end.back() + 1);
  visitRows(
      "select key, value from " + std::string(tableName(table)) + " where key >= ? and key < ?",
      {prefix, end}, visit);
}

std::vector<SQLiteCopy::Row> SQLiteCopy::codexThreadNames() const {
  std::vector<Row> rows;
  auto keep = [&](std::string_view id, std::string_view name) {
    rows.push_back({std::string(id), std::string(name)});
    return true;
  };
  constexpr std::string_view nameOrTitle =
      "select id, coalesce(nullif(name, ''), nullif(title, '')) from threads";
  visitRows(std::string(nameOrTitle), {}, keep);
  // Releases before threads had names.
  if (rows.empty()) visitRows("select id, nullif(title, '') from threads", {}, keep);
  return rows;
}

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

Statement prepared(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &raw, nullptr) !=
      SQLITE_OK)
    raw = nullptr;
  return Statement(raw, sqlite3_finalize);
}

// The first bytes of one column's values, row by row, through one incremental-blob handle.
class ValueHeads {
 public:
  ValueHeads(sqlite3* db, std::string table) : db_(db), table_(std::move(table)) {}
  ~ValueHeads() { sqlite3_blob_close(blob_); }
  ValueHeads(const ValueHeads&) = delete;
  ValueHeads& operator=(const ValueHeads&) = delete;

  // The first `bytes` bytes of the row's value; absent when it is not a text or blob.
  std::optional<std::string_view> of(sqlite3_int64 rowid, size_t bytes) {
    bool moved = blob_ && sqlite3_blob_reopen(blob_, rowid) == SQLITE_OK;
    if (!moved) {
      // A failed reopen leaves the handle unusable; a fresh one is opened.
      sqlite3_blob_close(blob_);
      blob_ = nullptr;
      if (sqlite3_blob_open(db_, "main", table_.c_str(), "value", rowid, 0, &blob_) != SQLITE_OK) {
        sqlite3_blob_close(blob_);
        blob_ = nullptr;
        return std::nullopt;
      }
    }
    int length =
        static_cast<int>(std::min<size_t>(bytes, static_cast<size_t>(sqlite3_blob_bytes(blob_))));
    buffer_.resize(static_cast<size_t>(length));
    if (sqlite3_blob_read(blob_, buffer_.data(), length, 0) != SQLITE_OK) return std::nullopt;
    return std::string_view(buffer_);
  }

 private:
  sqlite3* db_;
  std::string table_;
  sqlite3_blob* blob_ = nullptr;
  std::string buffer_;
};

}  // namespace

void SQLiteCopy::forEachRowWithPrefix(
    Table table, std::string_view prefix, size_t headBytes,
    const std::function<bool(std::string_view head)>& wanted,
    const std::function<bool(std::string_view key, std::string_view value)>& visit) const {
  if (!db_ || prefix.empty() || static_cast<unsigned char>(prefix.back()) == 0xff) return;
  std::string name(tableName(table)), end(prefix);
  end.back() = static_cast<char>(end.back() + 1);
  // The keys and their rows' places come from the key's index alone; a long value's pages are
  // read only for the rows whose head is wanted.
  Statement keys =
      prepared(db_.get(), "select key, rowid from " + name + " where key >= ? and key < ?");
  Statement value = prepared(db_.get(), "select value from " + name + " where rowid = ?");
  if (!keys || !value) {
    forEachRowWithPrefix(table, prefix, [&](std::string_view key, std::string_view v) {
      return !wanted(v.substr(0, headBytes)) || visit(key, v);
    });
    return;
  }
  if (sqlite3_bind_text(keys.get(), 1, prefix.data(), static_cast<int>(prefix.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_text(keys.get(), 2, end.data(), static_cast<int>(end.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    return;
  ValueHeads heads(db_.get(), name);
  std::string keyScratch, valueScratch;
  while (sqlite3_step(keys.get()) == SQLITE_ROW) {
    auto key = columnText(keys.get(), 0);
    if (!key) continue;
    sqlite3_int64 rowid = sqlite3_column_int64(keys.get(), 1);
    // A value that is no text or blob (a number, NULL) is read the ordinary way below.
    if (auto head = heads.of(rowid, headBytes); head && !wanted(*head)) continue;
    sqlite3_reset(value.get());
    sqlite3_bind_int64(value.get(), 1, rowid);
    if (sqlite3_step(value.get()) != SQLITE_ROW) continue;
    auto text = columnText(value.get(), 0);
    if (!text) continue;
    if (!visit(validUTF8(*key, keyScratch), validUTF8(*text, valueScratch))) return;
  }
}

std::vector<SQLiteCopy::Row> SQLiteCopy::rows(Table table, std::string_view keyLike) const {
  std::vector<Row> rows;
  forEachRow(table, keyLike, [&](std::string_view key, std::string_view value) {
    rows.push_back({std::string(key), std::string(value)});
    return true;
  });
  return rows;
}

std::optional<std::string> SQLiteCopy::value(Table table, std::string_view key) const {
  std::optional<std::string> found;
  forEachRow(table, key, [&](std::string_view, std::string_view value) {
    found = std::string(value);
    return false;
  });
  return found;
}

}  // namespace tidemark
