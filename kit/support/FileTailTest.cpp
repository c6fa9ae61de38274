#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "kit/support/FileTail.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

TEST(FileTail, ReadsTheLastBytesFromTheFirstWholeLine) {
  // 100 bytes: four lines of 24 characters and a line feed each.
  std::string text;
  for (char c : {'a', 'b', 'c', 'd'}) text += std::string(24, c) + "\n";
  ASSERT_EQ(text.size(), 100u);
  TempDir dir;
  writeFile(dir / "t.jsonl", text);

  struct Case {
    std::uint64_t bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {100, text},
      {1000, text},
      {99, text.substr(25)},  // cut inside the first line: it is dropped
      {75, text.substr(50)},  // cut right after a line feed: the next line is taken as partial
      {40, std::string(24, 'd') + "\n"},
      {10, ""},  // the only line feed ends the text: all of it was the partial line
      {0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileTail::read(dir / "t.jsonl", c.bytes), c.expected) << c.bytes;
  }
}

TEST(FileTail, ACutWithoutALineFeedComesBackWhole) {
  TempDir dir;
  writeFile(dir / "one-line", std::string(60, 'x') + std::string(40, 'y'));
  EXPECT_EQ(FileTail::read(dir / "one-line", 40), std::string(40, 'y'));
  writeFile(dir / "empty", "");
  EXPECT_EQ(FileTail::read(dir / "empty", 40), "");
}

TEST(FileTail, InvalidUtf8AndMissingFilesGiveNothing) {
  TempDir dir;
  writeFile(dir / "bad", "good line\n\xff\xfe broken\n");
  EXPECT_EQ(FileTail::read(dir / "bad", 1000), std::nullopt);
  // "é" is two bytes, "€" three: a cut inside one leaves its last bytes in the partial first
  // line, which is dropped; the lines after it read.
  writeFile(dir / "split", "line\n\xc3\xa9t\xc3\xa9\nnext\n");
  EXPECT_EQ(FileTail::read(dir / "split", 10), "next\n");
  EXPECT_EQ(FileTail::read(dir / "split", 12), "\xc3\xa9t\xc3\xa9\nnext\n");
  writeFile(dir / "euro", "\xe2\x82\xac\xe2\x82\xac");
  EXPECT_EQ(FileTail::read(dir / "euro", 5), "\xe2\x82\xac");  // no line feed: whole characters
  EXPECT_EQ(FileTail::read(dir / "euro", 4), "\xe2\x82\xac");
  writeFile(dir / "bad-after-cut",
            "xx\nb\xff"
            "d\nline\n");
  EXPECT_EQ(FileTail::read(dir / "bad-after-cut", 10), std::nullopt);
  EXPECT_EQ(FileTail::read(dir / "missing", 100), std::nullopt);
  EXPECT_EQ(FileTail::read(dir.path(), 100), std::nullopt);  // a folder cannot be read
  EXPECT_EQ(FileTail::modificationDate(dir / "missing"), std::nullopt);
}

TEST(FileTail, ReadWholeTakesRegularFilesOnly) {
  TempDir dir;
  std::string bytes = "any\xff bytes\n";
  writeFile(dir / "f", bytes);
  EXPECT_EQ(FileTail::readWhole(dir / "f", 100), bytes);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(FileTail::readWhole(dir / "fifo", 100), std::nullopt);
  EXPECT_EQ(FileTail::read(dir / "fifo", 100), std::nullopt);
  EXPECT_EQ(FileTail::readWhole(dir.path(), 100), std::nullopt);
  EXPECT_EQ(FileTail::readWhole(dir / "missing", 100), std::nullopt);
  // The state folder's files are read without following a link.
  std::filesystem::create_symlink(dir / "f", dir / "link");
  EXPECT_EQ(FileTail::readWhole(dir / "link", 100), bytes);
  EXPECT_EQ(FileTail::readWhole(dir / "link", 100, FileTail::Links::refuse), std::nullopt);
  EXPECT_EQ(FileTail::read(dir / "link", 100, FileTail::Links::refuse), std::nullopt);
  EXPECT_EQ(FileTail::readWhole(dir / "f", 100, FileTail::Links::refuse), bytes);
}

TEST(FileTail, ModificationDateIsTheFilesContentDate) {
  TempDir dir;
  writeFile(dir / "f", "x");
  struct timespec times[2] = {{1000, 0}, {1748788200, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
  EXPECT_EQ(FileTail::modificationDate(dir / "f"), dateFromSeconds(1748788200.5));
}

TEST(FileTail, OnlyTheTailIsRead) {
  TempDir dir;
  std::string line(1023, 'x');
  line += "\n";
  std::string big;
  for (int i = 0; i < 4096; ++i) big += line;  // 4 MiB
  writeFile(dir / "big", big);
  std::uint64_t before = testing::bytesReadByThisProcess();
  std::optional<std::string> tail = FileTail::read(dir / "big", 8192);
  std::uint64_t read = testing::bytesReadByThisProcess() - before;
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->size(), 7 * 1024u);
  EXPECT_LT(read, 64 * 1024u);
}

TEST(FileTail, ReadWholeStopsAtItsLimit) {
  // Files that claim one size and read as another are read only to the limit, and a file past
  // the limit is unreadable however it looks.
  TempDir dir;
  writeFile(dir / "exact", std::string(1000, 'x'));
  writeFile(dir / "over", std::string(1001, 'x'));
  {
    std::ofstream sparse(dir / "sparse");  // 2 GiB that take no room on the disk
  }
  ASSERT_EQ(::truncate((dir / "sparse").c_str(), 2LL << 30), 0);
  fs::create_symlink("/proc/self/pagemap", dir / "pagemap");  // "0 bytes", reads for ever

  struct Case {
    const char* file;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"exact", std::string(1000, 'x')},
      {"over", std::nullopt},
      {"sparse", std::nullopt},
      {"pagemap", std::nullopt},
  };
  for (const Case& c : cases) {
    std::uint64_t before = testing::bytesReadByThisProcess();
    EXPECT_EQ(FileTail::readWhole(dir / c.file, 1000), c.expected) << c.file;
    // (the count itself is read from a small procfs file)
    EXPECT_LT(testing::bytesReadByThisProcess() - before, 1001u + 4096) << c.file;
  }
  EXPECT_EQ(FileTail::readWhole(dir / "sparse", FileTail::storedDocumentLimit), std::nullopt);
}

}  // namespace
}  // namespace tidemark
