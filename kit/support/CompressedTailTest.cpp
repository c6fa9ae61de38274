#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kit/support/CompressedTail.hpp"
#include "kit/support/FileTail.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tidemark;
using tidemark::testing::TempDir;
using tidemark::testing::writeFile;
using tidemark::testing::zstdCompressed;

namespace {

// Whatever the frames, a compressed file's tail is the plain file's tail.
TEST(CompressedTail, GivesThePlainFilesTail) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " \xc3\xa9t\xc3\xa9\n";
  writeFile(dir / "plain", text);
  for (int frames : {1, 3, 40}) {
    writeFile(dir / "z", zstdCompressed(text, frames));
    for (std::uint64_t bytes : std::vector<std::uint64_t>{
             0, 1, 9, 100, 65536, 131073, text.size() - 1, text.size(), text.size() + 1})
      EXPECT_EQ(CompressedTail::read(dir / "z", bytes), FileTail::read(dir / "plain", bytes))
          << frames << " frames, " << bytes << " bytes";
  }
}

TEST(CompressedTail, LongerTextsAreReadThroughToTheirEnd) {
  TempDir dir;
  // Far more than a decompression chunk, and more than the limit kept.
  std::string text;
  for (int i = 0; text.size() < 3'000'000; ++i) text += std::to_string(i) + " a rollout line\n";
  text += "the last line\n";
  writeFile(dir / "z", zstdCompressed(text));
  std::optional<std::string> tail = CompressedTail::read(dir / "z", 524288);
  ASSERT_TRUE(tail);
  EXPECT_LE(tail->size(), 524288u);
  EXPECT_GT(tail->size(), 524288u - 40);
  EXPECT_TRUE(tail->ends_with("\nthe last line\n"));
  EXPECT_EQ(*tail, *FileTail::cutText(text.substr(text.size() - 524288), true));
}

TEST(CompressedTail, WhatIsNotWholeZstdData) {
  TempDir dir;
  std::string text = "first\nsecond\nthird\n";
  std::string data = zstdCompressed(text);
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> tail;
  } cases[] = {
      {"plain text", text, std::nullopt},
      {"a damaged frame", data.substr(0, 6) + std::string(data.size() - 6, '\x7f'), std::nullopt},
      {"a frame cut short (a file still being written) gives what came before it",
       data + zstdCompressed(std::string(5000, 'x') + "\n").substr(0, 10), text},
      {"nothing at all", "", ""},
      {"a text that is not UTF-8", zstdCompressed("bad \xff\n"), std::nullopt},
  };
  for (const auto& c : cases) {
    writeFile(dir / "z", c.bytes);
    EXPECT_EQ(CompressedTail::read(dir / "z", 1000), c.tail) << c.what;
  }
  EXPECT_EQ(CompressedTail::read(dir / "missing", 1000), std::nullopt);
  EXPECT_EQ(CompressedTail::read(dir.path(), 1000), std::nullopt);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(CompressedTail::read(dir / "fifo", 1000), std::nullopt);
}

}  // namespace
