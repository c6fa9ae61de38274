// A private, removable copy of a SQLite database that another program holds open in
// write-ahead-log mode (Cursor's state database), for key/value queries.
//
// The database file and its "-wal" log are copied by the kernel (a reflink where the file system
// has one, else copy_file_range) into a fresh 0700 folder "copy-XXXXXX" inside a private folder
// of the user (PrivateFolder: $XDG_RUNTIME_DIR/tidemark, else ~/.cache/tidemark), as
// "tidemark-<UUID>.sqlite" and "tidemark-<UUID>.sqlite-wal", each created 0600 with O_EXCL and no
// symlink following. Only the copy is opened; the source is never opened by SQLite, so its owner
// is never locked or disturbed. The copy holds a session token: the value that owns it closes the
// connection and removes every copied file and the folder when it goes away, on every path;
// a SIGTERM, SIGINT or SIGHUP removes them too before it ends the process (SignalCleanup). The
// owner holds a lock on its folder for its whole life, and every new copy first removes the
// folders whose lock it can take: their owner is gone (killed by SIGKILL, say).
//
// Giving a copy of hundreds of megabytes back to the memory it came from takes a while; a
// caller that need not wait for it closes with closeInBackground(): the files are then removed
// on a thread of their own. At most one such removal is pending at a time, every new copy
// waits for it to end first (two copies never pile up), and so does the end of the program;
// until the files are gone a signal still removes them.
//
// Threading: one caller at a time per value; separate values share nothing but the pending
// removal, which any thread may wait for.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

struct sqlite3;

namespace tidemark {

class SQLiteCopy {
 public:
  // The key/value tables queried. Only these names ever reach a statement's text.
  enum class Table { cursorDiskKV, itemTable };

  struct Row {
    std::string key;
    std::string value;
    bool operator==(const Row&) const = default;
  };

  // Copies `database` (and its "-wal" when there is one) into a private folder under the first
  // usable default root that has room for it and opens the copy. The runtime folder (memory)
  // takes a copy only within a quarter of its free space, the cache folder on disk the rest,
  // and a copy that runs out of room in one place is made again in the next. Absent when the
  // copy or the open fails (a copy that had room nowhere is told on standard error); nothing is
  // left behind then.
  static std::optional<SQLiteCopy> of(const std::filesystem::path& database);
  // The same; when no place had room, `noRoom` says so in words for the user ("no room for a
  // copy of its database (210 MB) …"), and is left as it was otherwise.
  static std::optional<SQLiteCopy> of(const std::filesystem::path& database, std::string& noRoom);
  // The same, with the private folder made under `root` (created 0700 when missing; refused
  // unless it is a real folder of this user).
  static std::optional<SQLiteCopy> of(const std::filesystem::path& database,
                                      const std::filesystem::path& root);
  // Where private folders are made, in order of preference: $XDG_RUNTIME_DIR/tidemark (memory,
  // cleared at logout: a copy every minute never wears the disk), then $XDG_CACHE_HOME/tidemark
  // (by default ~/.cache/tidemark). Relative XDG values are ignored, as the XDG rules ask.
  static std::vector<std::filesystem::path> defaultRoots();
  // Removes the copy folders under `root` (a folder of this user) whose owner is gone. Every
  // copy does this first, in each of the default roots.
  static void removeAbandonedCopies(const std::filesystem::path& root);

  SQLiteCopy(SQLiteCopy&&) noexcept;
  SQLiteCopy& operator=(SQLiteCopy&&) noexcept;
  ~SQLiteCopy();

  // The copied database file.
  const std::filesystem::path& copy() const { return copy_; }

  // The rows of `table` whose key is LIKE `keyLike` ("%" any run, "_" any one character, ASCII
  // letters without regard to case), in SQLite's order. A row with a NULL key or value is left
  // out; texts are UTF-8 with invalid sequences replaced. A table the database lacks gives none.
  std::vector<Row> rows(Table table, std::string_view keyLike) const;
  // Visits the same rows one at a time without holding them; the views live only during the
  // call. The visit stops early when `visit` answers false.
  void forEachRow(
      Table table, std::string_view keyLike,
      const std::function<bool(std::string_view key, std::string_view value)>& visit) const;
  // The rows whose key starts with `prefix` (compared byte by byte), found through the key's
  // index.
  void forEachRowWithPrefix(
      Table table, std::string_view prefix,
      const std::function<bool(std::string_view key, std::string_view value)>& visit) const;
  // The same rows, with `wanted` asked first about the first `headBytes` bytes of each value
  // (all of it when shorter; the bytes as stored, not checked as UTF-8): a row it answers false
  // for is passed over without reading the rest of its value, which is read, like the keys,
  // through the index and the row's place rather than by walking every long value.
  void forEachRowWithPrefix(
      Table table, std::string_view prefix, size_t headBytes,
      const std::function<bool(std::string_view head)>& wanted,
      const std::function<bool(std::string_view key, std::string_view value)>& visit) const;
  // Codex's state database ("state_5.sqlite"): each thread's id with its name, the one the user
  // gave it ("name", where the database has that column) or else its title; threads with
  // neither are left out.
  std::vector<Row> codexThreadNames() const;

  // The value of the first row whose key is LIKE `key`.
  std::optional<std::string> value(Table table, std::string_view key) const;

  // Closes the connection and removes the copied files; the value is empty afterwards.
  void close();
  // Closes the connection and removes the copied files on another thread, after any removal
  // still pending; the value is empty afterwards.
  void closeInBackground();
  // Waits until the pending removal, if any, has removed its files.
  static void waitForRemoval();

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  // The locked private folder and the copy's name in it.
  struct Files;
  // Removes the copy, its "-wal" and "-shm" files, and the private folder that held them.
  struct Remover {
    void operator()(Files* files) const;
  };

  void visitRows(const std::string& sql, const std::vector<std::string_view>& parameters,
                 const std::function<bool(std::string_view, std::string_view)>& visit) const;
  // A fresh private folder under `root`, locked, its removal armed for a signal.
  static std::unique_ptr<Files, Remover> makeFiles(const std::filesystem::path& root);
  // Copies into the fresh private folder of `files`, which the result (or the failure) removes.
  static std::expected<SQLiteCopy, std::error_code> copyInto(const std::filesystem::path& database,
                                                             std::unique_ptr<Files, Remover> files);
  SQLiteCopy(std::unique_ptr<Files, Remover> files, std::unique_ptr<sqlite3, Closer> db);

  std::filesystem::path copy_;
  // Declared before the connection so that the connection closes first.
  std::unique_ptr<Files, Remover> files_;
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace tidemark
