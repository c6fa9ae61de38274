#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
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

// The tail as a reader that keeps what each update read sees it: a fresh read whole, an appended
// one after the lines read before.
class FollowedTail {
 public:
  // Takes `read` into the text; false (with a failure) where it does not fit what was read.
  void take(const GrowingTail::Read& read, const GrowingTail& tail) {
    if (read.change == Change::fresh) {
      text_ = read.text;
      start_ = read.from;
    } else if (read.change == Change::appended) {
      ASSERT_GE(read.from, tail.textStart());
      ASSERT_LE(read.from - start_, static_cast<std::int64_t>(text_.size()));
      text_ = text_.substr(0, static_cast<size_t>(read.from - start_)) + read.text;
    }
    ASSERT_GE(tail.textStart(), start_);
    text_.erase(0, static_cast<size_t>(tail.textStart() - start_));
    start_ = tail.textStart();
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::int64_t start_ = 0;
};

// After each step the tail is what a fresh read of the file's tail gives, and it was read the
// way the step allows: an appended file from its old last line, anything else afresh (or, once
// the window passed the old last line, all of it from what was appended).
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
      {"the line ended", [&] { append(file, "c\n"); }, Change::appended},
      {"a long line past the window", [&] { append(file, std::string(80, 'x') + "\n"); },
       Change::fresh},
      {"rewritten in place, longer, from an empty tail",
       [&] {
         std::string lines;
         for (int i = 0; i < 11; ++i) lines += "yyyyyyyy\n";
         writeFile(file, lines);
       },
       Change::fresh},
      {"short lines", [&] { append(file, "d\ne\n"); }, Change::appended},
      {"a window that starts in the lines before", [&] { append(file, "f\ng\nh\n"); },
       Change::appended},
      {"a cut inside a run of two-byte characters", [&] { append(file, twoByteRun + "\nx\n"); },
       Change::fresh},
      {"a window without a line feed", [&] { append(file, std::string(100, 'z')); }, Change::fresh},
      {"more of the line", [&] { append(file, "zz"); }, Change::fresh},
      {"a line feed again", [&] { append(file, "\nq\n"); }, Change::fresh},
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
  FollowedTail followed;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    std::optional<std::string> fresh = FileTail::read(file, window);
    std::optional<GrowingTail::Read> read = tail.update(file, window);
    ASSERT_EQ(read.has_value(), fresh.has_value());
    if (!read) continue;
    EXPECT_EQ(read->change, step.change);
    followed.take(*read, tail);
    EXPECT_EQ(followed.text(), *fresh);
  }
}

// Seeded steps of every kind, on windows small and large against the lines: each update gives
// what a fresh read gives.
TEST(GrowingTail, SeededStepsReadAsFreshOnes) {
  TempDir dir;
  const fs::path file = dir / "log.jsonl";
  const std::vector<std::string> pieces = {"a",
                                           "line\n",
                                           "é",
                                           "日本\n",
                                           "\n",
                                           std::string(90, 'w') + "\n",
                                           "\xF0\x9F\x8C\x8A",
                                           std::string(70, 'u')};
  for (std::uint64_t window : {16u, 64u, 300u}) {
    std::mt19937 random(static_cast<unsigned>(window));
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    writeFile(file, "");
    GrowingTail tail;
    FollowedTail followed;
    int appended = 0;
    for (int step = 0; step < 600; ++step) {
      size_t action = pick(50);
      if (action == 0) {
        fs::resize_file(file, pick(static_cast<size_t>(fs::file_size(file)) + 1));
      } else if (action == 1) {
        // The same size, another file.
        std::string same(static_cast<size_t>(fs::file_size(file)), 'n');
        for (size_t at = 7; at < same.size(); at += 11) same[at] = '\n';
        writeFile(dir / "new", same);
        fs::rename(dir / "new", file);
      } else if (action == 2) {
        touch(file);
      } else {
        std::string text;
        for (size_t n = pick(4) + 1; n > 0; --n) text += pieces[pick(pieces.size())];
        // Half a character now and then: its rest comes with the next step.
        append(file, action == 3 ? text + "\xC3" : action == 4 ? "\xA9" + text : text);
      }
      SCOPED_TRACE("window " + std::to_string(window) + ", step " + std::to_string(step));
      std::optional<std::string> fresh = FileTail::read(file, window);
      std::optional<GrowingTail::Read> read = tail.update(file, window);
      ASSERT_EQ(read.has_value(), fresh.has_value());
      if (!read) continue;
      appended += read->change == Change::appended;
      followed.take(*read, tail);
      ASSERT_EQ(followed.text(), *fresh);
    }
    // Not all afresh: a window wider than the appended lines reads them alone.
    EXPECT_GE(appended, 50) << "window " << window;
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
  std::optional<GrowingTail::Read> read;
  long long bytes = bytesReadBy([&] { read = tail.update(file, 262144); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->change, Change::appended);
  EXPECT_EQ(read->text, "{\"appended\":true}\n");
  EXPECT_EQ(read->from, 1024 * 1024);
  // The new line and the few bytes before it that tell an append from a rewrite.
  EXPECT_LE(bytes, 18 + 64);

  // A window moved past a line feed starts at the next line, which the tail knew.
  append(file, line);
  bytes = bytesReadBy([&] { read = tail.update(file, 262144); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->change, Change::appended);
  EXPECT_EQ(read->text, line);
  EXPECT_EQ(tail.textStart(), 768 * 1024 + 2 * 1024);
  EXPECT_LE(bytes, 1024 + 64);

  EXPECT_EQ(bytesReadBy([&] { read = tail.update(file, 262144); }), 0);
  EXPECT_EQ(read->change, Change::none);

  // A window moved past every line start the tail knew finds the next one in the file again,
  // and learns those after it for the next append.
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += line;
  append(file, lines);
  ASSERT_TRUE(tail.update(file, 262144));
  const std::int64_t window = static_cast<std::int64_t>(fs::file_size(file)) - 262144;
  EXPECT_EQ(tail.textStart(), window + 1024);
  append(file, line);
  bytes = bytesReadBy([&] { read = tail.update(file, 262144); });
  ASSERT_TRUE(read);
  EXPECT_EQ(tail.textStart(), window + 2 * 1024);
  EXPECT_LE(bytes, 1024 + 64);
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
