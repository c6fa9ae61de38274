#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "kit/store/SQLiteCopy.hpp"
#include "tests/support/ScopedVariable.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;
using tidemark::SQLiteCopy;
using tidemark::testing::TempDir;
using Table = SQLiteCopy::Table;
using Row = SQLiteCopy::Row;

namespace {

// A database that a test writes through SQLite itself, kept open like the editor keeps its own.
class Database {
 public:
  explicit Database(const fs::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
  }
  ~Database() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec))
    found.push_back(it->path());
  return found;
}

constexpr const char* kvTables =
    "create table ItemTable (key text unique on conflict replace, value blob);"
    "create table cursorDiskKV (key text unique on conflict replace, value blob);";

struct SQLiteCopyTest : ::testing::Test {
  TempDir dir;
  fs::path source = dir / "state.vscdb";
  fs::path root = dir / "private";
};

TEST_F(SQLiteCopyTest, RowsThatAreOnlyInTheLogOfAnOpenWriterAreRead) {
  Database writer(source);
  writer.exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0;");
  writer.exec(kvTables);
  writer.exec("insert into ItemTable values ('cursorAuth/cachedEmail', 'me@example.com')");
  ASSERT_GT(fs::file_size(fs::path(source.string() + "-wal")), 0u);

  // The main file alone does not hold the row: it lives only in the log.
  fs::copy_file(source, dir / "alone.vscdb");
  auto alone = SQLiteCopy::of(dir / "alone.vscdb", root);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->value(Table::itemTable, "cursorAuth/cachedEmail"), std::nullopt);
  alone->close();

  auto copy = SQLiteCopy::of(source, root);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->value(Table::itemTable, "cursorAuth/cachedEmail"), "me@example.com");
  // The writer is undisturbed and keeps writing.
  writer.exec("insert into ItemTable values ('later', 'x')");
}

TEST_F(SQLiteCopyTest, ADatabaseWithoutALogIsCopiedAndOpened) {
  {
    Database db(source);
    db.exec(kvTables);
    db.exec("insert into ItemTable values ('k', 'v')");
  }
  ASSERT_FALSE(fs::exists(source.string() + "-wal"));
  auto copy = SQLiteCopy::of(source, root);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->value(Table::itemTable, "k"), "v");
}

TEST_F(SQLiteCopyTest, KeyPatternsSelectRowsAndSkipNulls) {
  {
    Database db(source);
    db.exec(kvTables);
    db.exec(
        "insert into cursorDiskKV values ('composerData:a', '{\"composerId\":\"a\"}'),"
        " ('COMPOSERDATA:b', 'upper'), ('bubbleId:a:1', 'bubble'), ('composerData:null', null),"
        " (null, 'no key'), ('xcomposerData:c', 'not a prefix'),"
        " ('composerData:blob', cast('as blob' as blob)),"
        " ('composerData:bad', cast(x'61ff62' as blob))");
  }
  auto copy = SQLiteCopy::of(source, root);
  ASSERT_TRUE(copy);
  EXPECT_THAT(copy->rows(Table::cursorDiskKV, "composerData:%"),
              ::testing::UnorderedElementsAre(Row{"composerData:a", "{\"composerId\":\"a\"}"},
                                              Row{"COMPOSERDATA:b", "upper"},
                                              Row{"composerData:blob", "as blob"},
                                              Row{"composerData:bad",
                                                  "a\xEF\xBF\xBD"
                                                  "b"}));
  // A key range reads the same family through the index, letter case exact.
  std::vector<std::string> ranged;
  copy->forEachRowWithPrefix(Table::cursorDiskKV,
                             "composerData:", [&](std::string_view key, std::string_view) {
                               ranged.emplace_back(key);
                               return true;
                             });
  EXPECT_THAT(ranged,
              ::testing::ElementsAre("composerData:a", "composerData:bad", "composerData:blob"));
  // The pattern is bound, never part of the statement.
  EXPECT_THAT(copy->rows(Table::cursorDiskKV, "x' or '1'='1"), ::testing::IsEmpty());
  EXPECT_EQ(copy->value(Table::cursorDiskKV, "bubbleId:a:_"), "bubble");
  EXPECT_EQ(copy->value(Table::cursorDiskKV, "composerData:null"), std::nullopt);
}

TEST_F(SQLiteCopyTest, RowsPassedOverByTheHeadOfTheirValue) {
  {
    Database db(source);
    db.exec(kvTables);
    db.exec(
        "insert into cursorDiskKV values ('composerData:a', 'keep: a'), ('composerData:b', 'drop'),"
        " ('composerData:c', cast(x'6b65ff' as blob)), ('composerData:n', 12),"
        " ('composerData:z', null), ('composerDatb:x', 'keep: out of range'),"
        " ('composerData:long', 'keep' || printf('%.*c', 100000, 'x'))");
  }
  auto copy = SQLiteCopy::of(source, root);
  ASSERT_TRUE(copy);
  std::vector<std::string> heads;
  std::vector<Row> visited;
  copy->forEachRowWithPrefix(
      Table::cursorDiskKV, "composerData:", 4,
      [&](std::string_view head) {
        heads.emplace_back(head);
        return head != "drop";
      },
      [&](std::string_view key, std::string_view value) {
        visited.push_back({std::string(key), std::string(value.substr(0, 8))});
        return true;
      });
  // Heads are the stored bytes; a number or NULL has none and is read the ordinary way.
  EXPECT_THAT(heads, ::testing::ElementsAre("keep", "drop", "ke\xff", "keep"));
  EXPECT_THAT(visited, ::testing::ElementsAre(Row{"composerData:a", "keep: a"},
                                              Row{"composerData:c", "ke\xEF\xBF\xBD"},
                                              Row{"composerData:long", "keepxxxx"},
                                              Row{"composerData:n", "12"}));
}

TEST_F(SQLiteCopyTest, AMissingTableGivesNoRowsAndLeavesTheCopyUsable) {
  {
    Database db(source);
    db.exec(
        "create table ItemTable (key text, value blob); insert into ItemTable values ('k', 'v')");
  }
  auto copy = SQLiteCopy::of(source, root);
  ASSERT_TRUE(copy);
  EXPECT_THAT(copy->rows(Table::cursorDiskKV, "%"), ::testing::IsEmpty());
  EXPECT_EQ(copy->value(Table::itemTable, "k"), "v");
}

TEST_F(SQLiteCopyTest, TheCopyIsPrivateAndNamedAfterAFreshUUID) {
  {
    Database db(source);
    db.exec("pragma journal_mode=wal;");
    db.exec(kvTables);
    auto copy = SQLiteCopy::of(source, root);
    ASSERT_TRUE(copy);
    EXPECT_THAT(
        copy->copy().filename().string(),
        ::testing::MatchesRegex("tidemark-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.sqlite"));
    struct stat folder {
    }, file{};
    ASSERT_EQ(stat(copy->copy().parent_path().c_str(), &folder), 0);
    ASSERT_EQ(stat(copy->copy().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(copy->copy().parent_path().parent_path(), root);

    auto second = SQLiteCopy::of(source, root);
    ASSERT_TRUE(second);
    EXPECT_NE(second->copy(), copy->copy());
  }
  EXPECT_THAT(entries(root), ::testing::IsEmpty());
}

TEST_F(SQLiteCopyTest, NothingIsLeftBehindOnAnyPath) {
  {
    Database writer(source);
    writer.exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0;");
    writer.exec(kvTables);
    writer.exec("insert into ItemTable values ('k', 'v')");

    // After close(): the copy, its log and its shared-memory file are gone.
    auto copy = SQLiteCopy::of(source, root);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->value(Table::itemTable, "k"), "v");
    EXPECT_TRUE(fs::exists(copy->copy().string() + "-shm"));
    copy->close();
    EXPECT_THAT(entries(root), ::testing::IsEmpty());
    EXPECT_THAT(copy->rows(Table::itemTable, "%"), ::testing::IsEmpty());

    // An exception between open and close.
    try {
      auto thrown = SQLiteCopy::of(source, root);
      ASSERT_TRUE(thrown);
      throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    EXPECT_THAT(entries(root), ::testing::IsEmpty());

    // A copy moved into another owner is removed once, by that owner.
    std::optional<SQLiteCopy> moved;
    {
      auto original = SQLiteCopy::of(source, root);
      ASSERT_TRUE(original);
      moved = std::move(original);
    }
    EXPECT_EQ(moved->value(Table::itemTable, "k"), "v");
    moved.reset();
    EXPECT_THAT(entries(root), ::testing::IsEmpty());
  }

  // Failures: no source, a folder in place of the source.
  fs::create_directories(dir / "folder.vscdb");
  for (const fs::path& bad : {dir / "missing.vscdb", dir / "folder.vscdb"}) {
    EXPECT_FALSE(SQLiteCopy::of(bad, root)) << bad;
    EXPECT_THAT(entries(root), ::testing::IsEmpty()) << bad;
  }
}

// A memory file system of the test's own, as small as a runtime folder can be; unmounted with
// the value.
class SmallMemory {
 public:
  SmallMemory(const fs::path& at, const std::string& options) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallMemory() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// The runtime folder takes a copy only with room to spare; a copy with no room there goes to the
// cache folder on disk, also when the room runs out while it is made; with room nowhere the
// copy is absent and standard error says so. Nothing is left behind in either place.
TEST_F(SQLiteCopyTest, TheCopyGoesWhereThereIsRoomAndSaysSoWhereThereIsNone) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small memory file system needs root";
  Database writer(source);
  writer.exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0;");
  writer.exec(kvTables);
  writer.exec("insert into ItemTable values ('k', zeroblob(600000))");  // a 600 KB log

  struct Case {
    std::string name;
    std::string memory;  // the runtime folder's mount options
    bool cacheUsable;
    std::string where;  // "run", "cache" or "" (no copy)
  };
  for (const Case& c : {
           Case{"room in memory", "size=8m", true, "run"},
           Case{"memory too small", "size=1m", true, "cache"},
           Case{"memory full while copying", "size=8m,nr_inodes=3", true, "cache"},
           Case{"room nowhere", "size=1m", false, ""},
       }) {
    SCOPED_TRACE(c.name);
    TempDir places;
    SmallMemory memory(places / "run", c.memory + ",mode=0700");
    if (!memory.mounted()) GTEST_SKIP() << "this machine mounts no file system";
    fs::path cache = places / "cache";
    if (!c.cacheUsable)
      tidemark::testing::writeFile(cache, "a file where the cache folder would be");
    const std::string run = (places / "run").string();
    tidemark::testing::ScopedVariable runtime("XDG_RUNTIME_DIR", run.c_str());
    tidemark::testing::ScopedVariable cacheHome("XDG_CACHE_HOME", cache.c_str());

    ::testing::internal::CaptureStderr();
    std::string noRoom;
    std::optional<SQLiteCopy> copy = SQLiteCopy::of(source, noRoom);
    std::string said = ::testing::internal::GetCapturedStderr();
    if (c.where.empty()) {
      EXPECT_FALSE(copy);
      EXPECT_THAT(said, ::testing::HasSubstr("tidemark: no room for a copy of " + source.string() +
                                             " (1 MB) in "));
      EXPECT_EQ(noRoom,
                "no room for a copy of its database (1 MB) in " + run + "/tidemark (too small)");
    } else {
      ASSERT_TRUE(copy) << said;
      EXPECT_EQ(noRoom, "");
      EXPECT_TRUE(copy->copy().string().starts_with((places / c.where / "tidemark").string()))
          << copy->copy();
      EXPECT_EQ(copy->value(Table::itemTable, "k")->size(), 600000u);
      copy->close();
    }
    for (const char* place : {"run", "cache"}) {
      if (fs::is_directory(places / place / "tidemark")) {
        EXPECT_THAT(entries(places / place / "tidemark"), ::testing::IsEmpty()) << place;
      }
    }
  }
}

TEST_F(SQLiteCopyTest, ACopyClosedInTheBackgroundIsGoneBeforeTheNextCopyAndAtTheEnd) {
  {
    Database db(source);
    db.exec(kvTables);
    db.exec("insert into ItemTable values ('k', 'v')");
  }
  // The removal is held up long enough to be seen pending.
  setenv("TIDEMARK_PAUSE_AT", "sqlite.removingInBackground:500", 1);
  auto first = SQLiteCopy::of(source, root);
  ASSERT_TRUE(first);
  fs::path firstFolder = first->copy().parent_path();
  first->closeInBackground();
  EXPECT_TRUE(fs::exists(firstFolder)) << "removed on the caller's path";
  EXPECT_THAT(first->rows(Table::itemTable, "%"), ::testing::IsEmpty());
  // The next copy waits for it: two copies never pile up.
  auto second = SQLiteCopy::of(source, root);
  ASSERT_TRUE(second);
  EXPECT_FALSE(fs::exists(firstFolder));
  EXPECT_EQ(second->value(Table::itemTable, "k"), "v");
  second->closeInBackground();
  SQLiteCopy::waitForRemoval();
  EXPECT_THAT(entries(root), ::testing::IsEmpty());

  // A program that ends, or is ended by a signal, while the removal waits leaves nothing.
  auto endRightAfter = [&](bool bySignal) {
    auto copy = SQLiteCopy::of(source, root);
    if (!copy) std::_Exit(2);
    copy->closeInBackground();
    if (bySignal) raise(SIGTERM);
    std::exit(0);
  };
  EXPECT_EXIT(endRightAfter(false), ::testing::ExitedWithCode(0), "");
  EXPECT_THAT(entries(root), ::testing::IsEmpty());
  EXPECT_EXIT(endRightAfter(true), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_THAT(entries(root), ::testing::IsEmpty());
  unsetenv("TIDEMARK_PAUSE_AT");
}

TEST_F(SQLiteCopyTest, DefaultRootsFollowTheXDGFolders) {
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  EXPECT_EQ(SQLiteCopy::defaultRoots(),
            (std::vector<fs::path>{dir / "run" / "tidemark", dir / "cache" / "tidemark"}));

  {
    Database db(source);
    db.exec(kvTables);
  }
  auto copy = SQLiteCopy::of(source);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->copy().parent_path().parent_path(), dir / "run" / "tidemark");
  struct stat folder {};
  ASSERT_EQ(stat((dir / "run" / "tidemark").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SQLiteCopy::defaultRoots().size(), 1u);
  EXPECT_EQ(SQLiteCopy::defaultRoots()[0].filename(), "tidemark");
  EXPECT_TRUE(SQLiteCopy::defaultRoots()[0].is_absolute());
}

}  // namespace
