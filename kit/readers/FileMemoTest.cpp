#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "kit/readers/FileMemo.hpp"
#include "kit/support/FileTail.hpp"
#include "tests/support/TestSupport.hpp"

namespace tidemark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;
using Change = GrowingTail::Change;

void append(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

// The file's modification time a second later: a rewrite that keeps the size is told by its time.
void touch(const fs::path& file) {
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  timespec times[2] = {info.st_atim, info.st_mtim};
  times[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The bytes `act` reads, without those of looking at the count.
long long bytesReadBy(const std::function<void()>& act) {
  auto start = static_cast<long long>(testing::bytesReadByThisProcess());
  auto looking = static_cast<long long>(testing::bytesReadByThisProcess()) - start;
  act();
  return static_cast<long long>(testing::bytesReadByThisProcess()) - start - 2 * looking;
}

// After each step the kept tail is what a fresh read of the file's tail gives, and it was made
// the way the step allows: an appended file from its old end, anything else afresh.
TEST(GrowingTail, IsAlwaysWhatAFreshReadOfTheTailGives) {
  TempDir dir;
  const fs::path file = dir / "log.jsonl";
  constexpr std::uint64_t window = 64;
  std::string twoByteRun;
  for (int i = 0; i < 70; ++i) twoByteRun += "é";
  struct Step {
    const char* what;
    std::function<void()> act;
    Change change;
  };
  const Step steps[] = {
      {"a short file", [&] { writeFile(file, "a\nb\n"); }, Change::fresh},
      {"nothing changed", [] {}, Change::none},
      {"a line begun", [&] { append(file, "c"); }, Change::appended},
      {"the line ended and a long one past the window",
       [&] { append(file, "c\n" + std::string(80, 'x') + "\n"); }, Change::appended},
      {"a cut inside a run of two-byte characters", [&] { append(file, twoByteRun + "\nx\n"); },
       Change::appended},
      {"a window without a line feed", [&] { append(file, std::string(100, 'z')); },
       Change::appended},
      {"a line feed again", [&] { append(file, "\nq\n"); }, Change::appended},
      {"half a character", [&] { append(file, "\xC3"); }, Change::fresh},
      {"the character ended", [&] { append(file, "\xA9\n"); }, Change::fresh},
      {"appended after the character", [&] { append(file, "r\n"); }, Change::appended},
      {"shortened", [&] { fs::resize_file(file, 10); }, Change::fresh},
      {"replaced by a file of the same size",
       [&] {
         writeFile(dir / "new", "0123456789");
         fs::rename(dir / "new", file);
       },
       Change::fresh},
      {"rewritten in place, longer", [&] { writeFile(file, "9876543210 and more\n"); },
       Change::fresh},
      {"rewritten in place, same size",
       [&] {
         writeFile(file, "9876543210 and MORE\n");
         touch(file);
       },
       Change::fresh},
      {"only touched", [&] { touch(file); }, Change::fresh},
      {"removed", [&] { fs::remove(file); }, Change::fresh},
      {"made again", [&] { writeFile(file, "s\n"); }, Change::fresh},
  };
  GrowingTail tail;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    std::optional<std::string> fresh = FileTail::read(file, window);
    bool read = tail.update(file, window);
    ASSERT_EQ(read, fresh.has_value());
    if (!read) continue;
    EXPECT_EQ(tail.text(), *fresh);
    EXPECT_EQ(tail.change(), step.change);
  }
}

TEST(GrowingTail, AnAppendedFileIsReadFromItsOldEndOnly) {
  TempDir dir;
  const fs::path file = dir / "log.jsonl";
  std::string line(1023, 'x');
  line += '\n';
  std::string text;
  for (int i = 0; i < 1024; ++i) text += line;
  writeFile(file, text);
  GrowingTail tail;
  ASSERT_TRUE(tail.update(file, 262144));

  append(file, "{\"appended\":true}\n");
  long long read = bytesReadBy([&] { EXPECT_TRUE(tail.update(file, 262144)); });
  EXPECT_EQ(tail.change(), Change::appended);
  EXPECT_EQ(tail.text(), *FileTail::read(file, 262144));
  // The new line and the few bytes before it that tell an append from a rewrite.
  EXPECT_LE(read, 18 + 64);
  EXPECT_EQ(tail.firstChangedLine(), 1024 * 1024);

  EXPECT_EQ(bytesReadBy([&] { EXPECT_TRUE(tail.update(file, 262144)); }), 0);
  EXPECT_EQ(tail.change(), Change::none);
}

TEST(FileMemo, MakesAgainOnlyWhatChangedAndForgetsWhatAPassDidNotLookAt) {
  TempDir dir;
  writeFile(dir / "a", "one");
  writeFile(dir / "b", "two");
  FileMemo memo;
  int made = 0;
  auto size = [&](const fs::path& file) {
    ++made;
    return static_cast<int>(fs::file_size(file));
  };
  EXPECT_EQ(memo.remembered<int>(dir / "a", size), 3);
  EXPECT_EQ(memo.remembered<int>(dir / "b", size), 3);
  memo.endPass();
  EXPECT_EQ(memo.remembered<int>(dir / "a", size), 3);
  EXPECT_EQ(made, 2);
  writeFile(dir / "a", "three");
  EXPECT_EQ(memo.remembered<int>(dir / "a", size), 5);
  EXPECT_EQ(made, 3);
  // "b" was not looked at in this pass.
  memo.endPass();
  EXPECT_EQ(memo.size(), 1u);
  // A kind of its own for each type made of the same file.
  EXPECT_EQ(
      memo.remembered<std::string>(dir / "a", [](const fs::path&) { return std::string("x"); }),
      "x");
  EXPECT_EQ(memo.size(), 2u);
}

}  // namespace
}  // namespace tidemark
